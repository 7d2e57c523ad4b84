#!/usr/bin/env bash
# Runs attacks on the graph files against the programs of a build
# directory and prints, for each kind of attack and file system, how many
# trials were made and in how many the attack got through (a file written
# through a hard link, two programs writing one graph, another user's
# colours replaced, a failed sync reported as success, a graph split by a
# crash between renames, and the smaller ones). It measures; the tests are
# in tests/.
#
#   bash tools/attack_trials.sh BUILD [TRIALS] [DIRECTORY...]
#
# TRIALS (5 by default) is the number of trials of each attack; each
# DIRECTORY (by default /tmp and /dev/shm) is where the trials' files go, one
# per file system to try. Run it as root: some attacks run the program as
# the user nobody. The preload library that makes calls fail is built here
# from tests/support/fail_calls.c.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: attack_trials.sh BUILD [TRIALS] [DIRECTORY...]}" && pwd)"
trials="${2:-5}"
shift $(($# >= 2 ? 2 : $#))
places=("$@")
[ ${#places[@]} -gt 0 ] || places=(/tmp /dev/shm)
program="$build/orvantis"
picture="$build/orvantis-png"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cc -shared -fPIC -O1 -o "$scratch/fail_calls.so" "$top/tests/support/fail_calls.c" -ldl || exit 1
export ORVANTIS_BOARD=headless ORVANTIS_THREADS=1
unset DISPLAY ORVANTIS_SNAPSHOT ORVANTIS_FAIL

quick=$'10\n10\n1\n1\n'
# One session of the program in the current directory: input, then any
# extra environment; output to out.txt, the exit status returned.
session() {
    local input="$1"
    shift
    printf '%s' "$input" | env "$@" timeout 60 "$program" >out.txt 2>&1
}
failing() { echo "LD_PRELOAD=$scratch/fail_calls.so" "ORVANTIS_FAIL=$1"; }
said() { tr -s ' \n' ' ' <out.txt | grep -qF -- "$1"; }
record() { python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<hhddd',250,$1,1.0,10.0,10.0))"; }
rows() { python3 -c "import sys; sys.stdout.buffer.write(bytes((i*7+$1)%251 for i in range($2*640)))"; }
# Whether the graph's record and rows are whole under the name: a record of
# 28 bytes and as many rows as it counts.
whole() {
    [ -f "$1.prm" ] && [ -f "$1.grf" ] || return 1
    python3 - "$1" <<'EOF'
import os, struct, sys
name = sys.argv[1]
data = open(name + ".prm", "rb").read()
if len(data) != 28: sys.exit(1)
done = min(struct.unpack("<h", data[2:4])[0], 481)
sys.exit(0 if os.path.getsize(name + ".grf") == max(done - 1, 0) * 640 else 1)
EOF
}
# A program started on the graph whose input the trial holds open (fd 3)
# until it says so; its process ID in started.
start_held() {  # $1 the output file, then the command
    local output="$1"
    shift
    rm -f ../input.fifo && mkfifo ../input.fifo
    "$@" <../input.fifo >"$output" 2>&1 &
    started=$!
    exec 3>../input.fifo
}
end_held() {
    exec 3>&-
    wait "$started"
}

# A session that zooms and, once the zoomed graph is rendered (keys typed
# during a render are the render's), names it: input, the name, then any
# extra environment.
session_naming() {
    local input="$1" name="$2"
    shift 2
    start_held out.txt env "$@" timeout 60 "$program"
    printf '%s' "$input" >&3
    for _ in $(seq 300); do
        said "Enter a name for the new graph" && break
        kill -0 "$started" 2>/dev/null || break
        sleep 0.1
    done
    # The program may have ended already (a zoom refused): the name then goes nowhere.
    (trap '' PIPE && printf '%s\n' "$name" >&3) 2>/dev/null
    end_held
}
complete_graph() { session "$1"$'\n'"$quick" >/dev/null; }
unnamed_zoom() { complete_graph g && session $'g\nlg' >/dev/null; }

# Each attack is a function run in a fresh directory; it returns 0 when the
# attack was held off and 1 when it got through.
linked_victim() {  # $1 the name planted as a hard link, $2 the victim's content command
    mkdir -p ../outside && eval "$2" >../outside/victim && cp ../outside/victim ../victim.before
    ln ../outside/victim "$1"
}
victim_kept() { cmp -s ../outside/victim ../victim.before; }
hardlink_new_record() { linked_victim g.prm "true"; session "g"$'\n'"$quick"; victim_kept; }
hardlink_new_raster() { linked_victim g.grf "true"; session "g"$'\n'"$quick"; victim_kept; }
hardlink_resumed_rows() {
    record 11 >g.prm
    linked_victim g.grf "rows 3 10"
    session $'g\n'
    victim_kept
}
hardlink_work_record() { complete_graph h && linked_victim last.prm "true" && session_naming $'h\nlg1' zz; victim_kept; }
hardlink_work_raster() { complete_graph h && linked_victim last.grf "true" && session_naming $'h\nlg1' zz; victim_kept; }
hardlink_kept_graph() {
    unnamed_zoom && linked_victim last-1.prm "record 481" && session $'g\nlg1'
    victim_kept && whole last-2
}
hardlink_colours() { complete_graph h && linked_victim h.rgb "rows 5 1 | head -c 768" && session $'h\npr\x1b\x1by'; victim_kept; }

lockless() {  # $1 the error flock fails with
    local stub
    stub="$(failing "flock:$1:.prm")"
    # shellcheck disable=SC2086
    start_held first.txt env $stub timeout 20 "$program"
    printf 'g\n' >&3
    sleep 0.7
    # shellcheck disable=SC2086
    session "g"$'\n'"$quick" $stub
    local refused=1
    said "open in another Orvantis" && refused=0
    end_held
    tr -s ' \n' ' ' <first.txt | grep -qF "lock file" && [ $refused -eq 0 ]
}
lockless_enolck() { lockless ENOLCK; }
lockless_eopnotsupp() { lockless EOPNOTSUPP; }
# A lock file a killed program left is taken over (never a graph locked for good).
lockless_killed_holder() {
    local stub
    stub="$(failing "flock:ENOLCK:.prm")"
    # shellcheck disable=SC2086
    start_held first.txt env $stub "$program"
    printf 'g\n' >&3
    sleep 0.7
    kill -KILL "$started"
    end_held
    # shellcheck disable=SC2086
    session "g"$'\n'"$quick" $stub
    ! said "open in another Orvantis" && whole g
}

as_nobody() {
    local input="$1"
    shift
    printf '%s' "$input" | setpriv --reuid=nobody --regid=nogroup --clear-groups env "$@" timeout 60 "$program" \
        >out.txt 2>&1
}
others_colours() {
    complete_graph ro && chmod 0777 . && chmod 0644 ro.prm ro.grf
    as_nobody $'ro\npr\x1b\x1by'
    local status=$?
    [ ! -e ro.rgb ] && [ $status -ne 0 ]
}
viewer_keeps_owner_out() {
    record 11 >ro.prm && rows 1 10 >ro.grf && chmod 0755 . && chmod 0644 ro.prm ro.grf
    start_held viewer.txt setpriv --reuid=nobody --regid=nogroup --clear-groups timeout 20 "$program"
    printf 'ro\n' >&3
    sleep 0.7
    session $'ro\n'
    end_held
    ! said "open in another Orvantis" && whole ro
}

sync_fails() {  # $1 the failing call, $2 the input, $3 a graph made first (or none), $4 a zoom's name
    [ "$3" = none ] || complete_graph "$3"
    # shellcheck disable=SC2046
    if [ -n "${4:-}" ]; then session_naming "$2" "$4" $(failing "$1"); else session "$2" $(failing "$1"); fi
    [ $? -eq 1 ]
}
sync_render_raster() { sync_fails "fdatasync:EIO:g.grf" "g"$'\n'"$quick" none; }
sync_render_record() { sync_fails "fdatasync:EIO:g.prm" "g"$'\n'"$quick" none; }
sync_resumed_raster() { record 11 >g.prm && rows 2 10 >g.grf && sync_fails "fdatasync:EIO:g.grf" $'g\n' none; }
sync_zoom_raster() { sync_fails "fdatasync:EIO:last.grf" $'h\nlg1' h zz; }
sync_colours() { sync_fails "fsync:EIO:h.rgb" $'h\npr\x1b\x1by' h; }

# A crash (SIGKILL) at a rename of a group move, then the next start of
# either program: the graph whole under one name or the other, never split.
crash_naming() {  # $1 the rename killed at, $2 the program started next
    complete_graph h
    # shellcheck disable=SC2046
    session_naming $'h\nlg1' zz $(failing "renameat2:KILL:$1")
    if [ "$2" = picture ]; then timeout 60 "$picture" zz >/dev/null 2>&1; else session ""; fi
    { whole last && [ ! -e zz.prm ] && [ ! -e zz.grf ]; } || { whole zz && [ ! -e last.prm ] && [ ! -e last.grf ]; }
}
crash_naming_second_rename() { crash_naming last.grf orvantis; }
crash_naming_second_rename_png() { crash_naming last.grf picture; }
crash_keeping_aside() {  # the graph in the work files moved aside to last-1 by the next zoom
    unnamed_zoom
    # shellcheck disable=SC2046
    session $'g\nlg1' $(failing "renameat2:KILL:last.grf")
    session ""
    { whole last && [ ! -e last-1.prm ] && [ ! -e last-1.grf ]; } ||
        { whole last-1 && [ ! -e last.prm ] && [ ! -e last.grf ]; }
}

orphan_colours() {
    complete_graph h && rows 9 1 | head -c 768 >zz.rgb
    start_held out.txt timeout 60 "$program"
    printf 'h\nlg1' >&3
    for _ in $(seq 300); do said "Enter a name for the new graph" && break; sleep 0.1; done
    printf 'zz\n' >&3
    sleep 0.5
    printf 'yy\n' >&3
    end_held
    [ ! -e zz.prm ] && said "zz.rgb"
}
name_limit() {
    local fifteen sixteen
    fifteen="$(printf 'é%.0s' {1..15})" sixteen="$(printf 'é%.0s' {1..16})"
    session "$sixteen"$'\n'"$fifteen"$'\n'"$quick"
    [ ! -e "$sixteen.prm" ] && whole "$fifteen"
}
bidirectional_name() {
    session $'a\xe2\x80\xaeb\nplain\n'"$quick"
    [ ! -e $'a\xe2\x80\xaeb.prm' ] && whole plain
}
unreadable_directory() {
    complete_graph h && chmod 0311 .
    as_nobody $'\n'
    ! said "No graphs found"
}
colours_not_read() {
    complete_graph h && rows 4 1 | head -c 768 >h.rgb && cp h.rgb ../colours.before
    # shellcheck disable=SC2046
    session $'h\npr\x1b\x1by' $(failing "open:EMFILE:h.rgb:1")
    cmp -s h.rgb ../colours.before
}

attacks=(
    hardlink_new_record hardlink_new_raster hardlink_resumed_rows hardlink_work_record hardlink_work_raster
    hardlink_kept_graph hardlink_colours
    lockless_enolck lockless_eopnotsupp lockless_killed_holder
    others_colours viewer_keeps_owner_out
    sync_render_raster sync_render_record sync_resumed_raster sync_zoom_raster sync_colours
    crash_naming_second_rename crash_naming_second_rename_png crash_keeping_aside
    orphan_colours name_limit bidirectional_name unreadable_directory colours_not_read
)

printf '%-32s %-8s %6s %8s\n' attack "fs" trials failures
for place in "${places[@]}"; do
    kind="$(stat -f -c %T "$place")"
    for attack in "${attacks[@]}"; do
        failures=0
        for ((trial = 0; trial < trials; ++trial)); do
            base="$(mktemp -d "$place/attack.XXXXXX")"
            chmod 0755 "$base"
            mkdir "$base/graphs"
            (cd "$base/graphs" && "$attack") >/dev/null 2>&1 || failures=$((failures + 1))
            chmod -R u+rwx "$base" 2>/dev/null
            rm -rf "$base"
        done
        printf '%-32s %-8s %6d %8d\n' "$attack" "$kind" "$trials" "$failures"
    done
done
