# Helpers for the end-to-end tests: the built program in a real terminal
# (a private tmux server) and a real window (a private Xvfb display).
#
# A test script sources this file, calls e2e_init "$1" (the build directory)
# and require_tools, and then drives the program. Every helper that waits
# polls with a deadline; nothing waits a fixed time for the program.
# Exit codes: 0 pass, 1 fail (fail "why"), 77 skip (skip "why").
# Everything the test starts is ended by id and its directory removed when
# the script exits, whatever the reason.

# Variables set here (ORVANTIS_PNG, ORVANTIS_WINDOW_MODULE, WINDOW, SCALE) are read by the scripts.
# shellcheck disable=SC2034
set -u

E2E_SKIP=77

fail() {
    echo "FAIL: $*" >&2
    if [[ -n ${E2E_TMUX_SOCKET:-} ]] && tmux -L "$E2E_TMUX_SOCKET" has-session 2>/dev/null; then
        echo "--- terminal at the failure ---" >&2
        tmux -L "$E2E_TMUX_SOCKET" capture-pane -p -t e2e >&2 || true
        echo "-------------------------------" >&2
    fi
    if [[ -n ${E2E_WORK:-} && -s $E2E_WORK/stderr.txt ]]; then
        echo "--- program's stderr ---" >&2
        cat "$E2E_WORK/stderr.txt" >&2
    fi
    exit 1
}

skip() {
    echo "SKIP: $*" >&2
    exit $E2E_SKIP
}

pass() {
    echo "PASS: $*"
}

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

E2E_WORK=''
E2E_TMUX_SOCKET=''
E2E_XVFB_PID=''

e2e_cleanup() {
    stop_program
    if [[ -n $E2E_TMUX_SOCKET ]]; then
        tmux -L "$E2E_TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
    fi
    if [[ -n $E2E_XVFB_PID ]]; then
        kill "$E2E_XVFB_PID" 2>/dev/null || true
        wait "$E2E_XVFB_PID" 2>/dev/null || true
    fi
    if [[ -n $E2E_WORK ]]; then
        rm -rf "$E2E_WORK"
    fi
}

# stop_program: ends the program started in the terminal if it still runs:
# SIGTERM first, SIGKILL when it has not gone within two seconds.
stop_program() {
    [[ -n $E2E_WORK && -s $E2E_WORK/program.pid ]] || return 0
    local pid
    pid=$(cat "$E2E_WORK/program.pid")
    rm -f "$E2E_WORK/program.pid"
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    wait_until 2 program_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
}

program_gone() {
    ! kill -0 "$1" 2>/dev/null
}

# e2e_init BUILD_DIR: finds the programs and makes a fresh work directory
# (the program's current directory is $E2E_WORK/graphs).
e2e_init() {
    local build=${1:-}
    [[ -n $build ]] || fail "usage: bash $0 BUILD_DIR"
    build=$(cd "$build" 2>/dev/null && pwd) || fail "no build directory $1"
    ORVANTIS=$build/orvantis
    ORVANTIS_PNG=$build/orvantis-png
    ORVANTIS_WINDOW_MODULE=$build/orvantis-window.so
    [[ -x $ORVANTIS ]] || fail "no program at $ORVANTIS"
    E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvantis-e2e-XXXXXX") || fail "cannot make a temporary directory"
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    mkdir -p "$E2E_WORK/graphs"
    GRAPHS=$E2E_WORK/graphs
}

# wait_until TIMEOUT_SECONDS COMMAND...: polls COMMAND every 50 ms until it
# succeeds; false when the deadline passes.
wait_until() {
    local timeout=$1
    shift
    local deadline=$((SECONDS + timeout))
    while ! "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
    return 0
}

# wait_for_file PATH [TIMEOUT]: a non-empty file.
wait_for_file() {
    wait_until "${2:-10}" test -s "$1"
}

# --- the terminal -------------------------------------------------------

# start_in_terminal ENV_ASSIGNMENTS...: runs the program in an 80 x 25 pane
# of a private tmux server, in $GRAPHS. A wrapper records `stty -g` before
# and after the run, the exit status, and keeps the pane open afterwards so
# its last screen can still be read.
start_in_terminal() {
    require_tools tmux
    E2E_TMUX_SOCKET=orvantis-e2e-$$-$RANDOM
    local wrapper=$E2E_WORK/run_in_pane.sh
    # The program replaces an inner shell, so its pid is known and the cleanup
    # can end it even when it no longer reacts to the terminal's hang-up.
    cat >"$wrapper" <<'WRAPPER'
cd "$1" || exit 1
shift
stty -g > ../stty.before
bash -c 'echo $$ > ../program.pid; exec env "$@" 2> ../stderr.txt' program "$@"
echo $? > ../status.txt
stty -g > ../stty.after
exec sleep 3600
WRAPPER
    rm -f "$E2E_WORK/status.txt" "$E2E_WORK/stty.before" "$E2E_WORK/stty.after" "$E2E_WORK/program.pid"
    tmux -L "$E2E_TMUX_SOCKET" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
        bash "$wrapper" "$GRAPHS" "$@" "$ORVANTIS" ||
        fail "tmux cannot start a session"
}

# stop_terminal: ends the program if need be and the terminal with it.
stop_terminal() {
    stop_program
    tmux -L "$E2E_TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
}

# The pane's lines, each padded to 80 columns.
pane_lines() {
    tmux -L "$E2E_TMUX_SOCKET" capture-pane -p -t e2e | awk '{ printf "%-80s\n", $0 }'
}

# text_at COLUMN ROW LENGTH: the text on the screen there (1-based).
text_at() {
    pane_lines | sed -n "${2}p" | cut -c "$1-$(($1 + $3 - 1))"
}

# has_text_at COLUMN ROW TEXT: TEXT starts at COLUMN of ROW.
has_text_at() {
    [[ "$(text_at "$1" "$2" "${#3}")" == "$3" ]]
}

screen_has() {
    pane_lines | grep -qF -- "$1"
}

# wait_for_text TEXT [TIMEOUT]: TEXT anywhere on the screen.
wait_for_text() {
    wait_until "${2:-10}" screen_has "$1" || fail "\"$1\" never appeared on the terminal"
}

# wait_for_text_at COLUMN ROW TEXT [TIMEOUT]
wait_for_text_at() {
    wait_until "${4:-10}" has_text_at "$1" "$2" "$3" ||
        fail "\"$3\" never appeared at column $1, row $2 (there: \"$(text_at "$1" "$2" "${#3}")\")"
}

# expect_text_at COLUMN ROW TEXT: on the screen now.
expect_text_at() {
    has_text_at "$1" "$2" "$3" ||
        fail "expected \"$3\" at column $1, row $2, found \"$(text_at "$1" "$2" "${#3}")\""
}

# type_text TEXT: typed literally, as a person types it.
type_text() {
    tmux -L "$E2E_TMUX_SOCKET" send-keys -t e2e -l -- "$1"
}

# press KEY...: tmux key names (Enter, Escape, Down, ...).
press() {
    tmux -L "$E2E_TMUX_SOCKET" send-keys -t e2e "$@"
}

# answer_prompt COLUMN ROW PROMPT ANSWER: waits for the prompt, types the
# answer, checks that it is echoed right after the prompt and presses Enter.
answer_prompt() {
    wait_for_text_at "$1" "$2" "$3"
    type_text "$4"
    wait_for_text_at "$1" "$2" "$3$4" 5
    press Enter
}

# enter_new_graph NAME REAL IMAGINARY SIZE MULTIPLIER: the name prompt and
# the four parameter prompts of a new graph.
enter_new_graph() {
    answer_prompt 25 24 "Enter Graph Name " "$1"
    wait_for_text_at 30 1 "ORVANTIS"
    answer_prompt 20 10 "Enter the Real Center  " "$2"
    answer_prompt 20 12 "Enter the Imaginary Center  " "$3"
    answer_prompt 20 14 "Enter the Size to Plot  " "$4"
    answer_prompt 20 16 "Enter Iteration Multiplier 1..9 " "$5"
}

# expect_exit_status STATUS [TIMEOUT]: the program ends with STATUS.
expect_exit_status() {
    wait_for_file "$E2E_WORK/status.txt" "${2:-10}" || fail "the program did not end"
    local status
    status=$(cat "$E2E_WORK/status.txt")
    [[ $status == "$1" ]] || fail "exit status $status, expected $1"
}

# expect_terminal_restored: the terminal settings after the run are the ones before it.
expect_terminal_restored() {
    wait_for_file "$E2E_WORK/stty.after" 5 || fail "no terminal settings recorded after the run"
    [[ "$(cat "$E2E_WORK/stty.before")" == "$(cat "$E2E_WORK/stty.after")" ]] ||
        fail "terminal not restored: before $(cat "$E2E_WORK/stty.before"), after $(cat "$E2E_WORK/stty.after")"
}

# expect_summary NAME REAL IMAGINARY SIZE SCALING: the summary screen, values as printed.
expect_summary() {
    wait_for_text_at 30 8 "Graph: $1"
    expect_text_at 25 10 "Real Center: $2"
    expect_text_at 25 12 "Imag Center: $3"
    expect_text_at 25 14 "Size:        $4"
    expect_text_at 25 16 "Scaling:     $5"
}

# --- graph files --------------------------------------------------------

# rows_done NAME: the progress field of NAME.prm (bytes 2-3, little-endian),
# or of a deep graph's NAME.deep (its rows_done line).
rows_done() {
    if [[ -s $GRAPHS/$1.deep ]]; then
        local digits
        digits=$(sed -n 's/^rows_done = \([0-9][0-9][0-9]\)$/\1/p' "$GRAPHS/$1.deep")
        [[ -n $digits ]] || return 1
        echo $((10#$digits))
        return 0
    fi
    [[ -s $GRAPHS/$1.prm ]] || return 1
    od -An -t u2 -j 2 -N 2 "$GRAPHS/$1.prm" | tr -d ' '
}

graph_complete() {
    [[ "$(rows_done "$1" 2>/dev/null)" == 481 ]]
}

# wait_for_complete_graph NAME [TIMEOUT]: every row computed and stored.
wait_for_complete_graph() {
    wait_until "${2:-30}" graph_complete "$1" ||
        fail "graph $1 not complete (rows_done $(rows_done "$1" 2>/dev/null || echo none))"
}

# --- pictures -----------------------------------------------------------

# differing_pixels A B: how many pixels differ (ImageMagick's AE metric).
differing_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1
}

# expect_same_picture A B WHAT
expect_same_picture() {
    local count
    count=$(differing_pixels "$1" "$2")
    [[ $count == 0 ]] || fail "$3: $count pixels differ between $1 and $2"
}

# pixel_colour IMAGE X Y: "R,G,B" of one pixel.
pixel_colour() {
    convert "$1" -format "%[fx:int(255*u.r)],%[fx:int(255*u.g)],%[fx:int(255*u.b)]" \
        -crop "1x1+$2+$3" +repage info:- 2>/dev/null
}

# --- the window ---------------------------------------------------------

# start_xvfb: a private X display, exported as DISPLAY once clients can use it.
# Xvfb picks a free display number itself (-displayfd), taking its lock file
# atomically, so tests started at the same moment never share a server.
start_xvfb() {
    require_tools Xvfb xdotool xdpyinfo
    # A build without SDL2 has no window board (its module) to test.
    [[ -e $ORVANTIS_WINDOW_MODULE ]] || skip "this build of orvantis has no window board"
    local chosen="$E2E_WORK/xvfb.display"
    : >"$chosen"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$chosen" >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    if wait_until 10 test -s "$chosen"; then
        local number
        number=$(tr -dc '0-9' <"$chosen")
        if [[ -n $number ]] && wait_until 10 xvfb_ready ":$number"; then
            export DISPLAY=:$number
            # In a sanitizer build the X and D-Bus client libraries leak a few
            # blocks of their own at exit; those are not Orvantis' to fix, so
            # leak checking stays off for programs that open a real window.
            export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
            return 0
        fi
    fi
    kill "$E2E_XVFB_PID" 2>/dev/null || true
    wait "$E2E_XVFB_PID" 2>/dev/null || true
    E2E_XVFB_PID=''
    skip "no X display could be started"
}

xvfb_ready() {
    kill -0 "$E2E_XVFB_PID" 2>/dev/null || return 1
    DISPLAY=$1 xdpyinfo >/dev/null 2>&1
}

# find_window [TIMEOUT]: sets WINDOW to the id of the window titled Orvantis.
find_window() {
    WINDOW=$(timeout "${1:-20}" xdotool search --sync --onlyvisible --name '^Orvantis' 2>/dev/null | head -n 1)
    if [[ -z $WINDOW ]]; then
        xwininfo -root -children >&2 2>&1 || true
        fail "no window titled Orvantis appeared within ${1:-20} s"
    fi
}

# window_gone ID: the window no longer exists or is no longer mapped.
window_gone() {
    [[ -n $1 ]] || return 1
    ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}

# screenshot ID FILE: the window's contents as they are shown.
screenshot() {
    [[ -n $1 ]] || fail "screenshot of no window"
    import -window "$1" "$2" 2>/dev/null || fail "cannot take a screenshot of window $1"
}

# settled_screenshot ID FILE [TIMEOUT]: a screenshot once the window has
# stopped changing: two taken 100 ms apart are the same. The window presents
# within a few frames of the last change, so a settled picture is the final one.
settled_screenshot() {
    local previous=$E2E_WORK/previous-shot.png deadline=$((SECONDS + ${3:-10}))
    screenshot "$1" "$previous"
    while ((SECONDS < deadline)); do
        sleep 0.1
        screenshot "$1" "$2"
        [[ $(differing_pixels "$previous" "$2") == 0 ]] && return 0
        mv "$2" "$previous"
    done
    fail "window $1 kept changing for ${3:-10} s"
}

# window_scale ID: sets SCALE to the whole factor by which the 640 x 480
# picture is shown.
window_scale() {
    [[ -n $1 ]] || fail "size of no window"
    local width
    width=$(xwininfo -id "$1" | awk '/Width:/ { print $2 }')
    if [[ -z $width ]] || ((width % 640 != 0)); then
        fail "window width \"$width\" is not a whole multiple of 640"
    fi
    SCALE=$((width / 640))
}

# close_window ID: the close request a window manager sends when the close
# button is clicked (WM_DELETE_WINDOW). The helper is compiled on first use;
# without a C compiler or the X11 headers the test is skipped.
close_window() {
    local helper=$E2E_WORK/close_window
    if [[ ! -x $helper ]]; then
        command -v cc >/dev/null 2>&1 || skip "no C compiler for the window-closing helper"
        cc -std=c99 -o "$helper" "$(dirname "${BASH_SOURCE[0]}")/close_window.c" -lX11 2>"$E2E_WORK/cc.log" ||
            skip "the window-closing helper does not build here (X11 headers?): $(head -n 3 "$E2E_WORK/cc.log")"
    fi
    "$helper" "$1" || fail "cannot send the close request to window $1"
}

# record_matches_raster NAME: NAME.grf holds exactly the rows its record counts.
record_matches_raster() {
    local progress size
    progress=$(rows_done "$1") || fail "no record $1.prm"
    size=$(stat -c %s "$GRAPHS/$1.grf") || fail "no raster $1.grf"
    ((progress >= 1)) || fail "$1.prm counts no row (rows_done $progress)"
    ((size == (progress - 1) * 640)) || fail "$1.grf holds $size bytes, its record counts $((progress - 1)) rows"
}

# --- references ---------------------------------------------------------

# pipe_zoom FROM KEYS NAME: the zoom that KEYS (printf %b escapes: '\0M' is
# the Right arrow) select over the stored graph FROM, made by the program
# reading prepared input through a pipe, on the headless board, and named
# NAME: the reference a zoom made at a terminal or in a window must equal.
# The name is written once it is asked for (keys typed ahead would reach
# the zoom's render).
pipe_zoom() {
    local fifo=$E2E_WORK/keys.fifo out=$E2E_WORK/pipe_zoom.out status=$E2E_WORK/pipe_zoom.status
    rm -f "$fifo" "$out" "$status"
    mkfifo "$fifo" || fail "cannot make a FIFO for the reference zoom"
    (cd "$GRAPHS" && env -u DISPLAY ORVANTIS_BOARD=headless "$ORVANTIS" f "$1" <"$fifo" >"$out" 2>&1
        echo $? >"$status") &
    local pid=$!
    exec 9>"$fifo"
    printf '%b' "$2" >&9
    if ! wait_until 60 grep -q "Enter a name for the new graph" "$out"; then
        exec 9>&-
        wait "$pid"
        fail "the reference zoom $3 of $1 never asked for its name: $(cat "$out")"
    fi
    printf '%s\n' "$3" >&9
    exec 9>&-
    wait "$pid"
    [[ $(cat "$status") == 0 ]] || fail "the reference zoom $3 of $1 ended with status $(cat "$status"): $(cat "$out")"
}

# expect_same_graph A B: the records, rows and notes of graphs A and B are
# byte for byte the same (the notes name the parent and the box, so B must
# be zoomed from A's parent by the same box).
expect_same_graph() {
    cmp -s "$GRAPHS/$1.prm" "$GRAPHS/$2.prm" || fail "the records of $1 and $2 differ"
    cmp -s "$GRAPHS/$1.grf" "$GRAPHS/$2.grf" || fail "the rows of $1 and $2 differ"
    cmp -s "$GRAPHS/$1.notes" "$GRAPHS/$2.notes" ||
        fail "the notes of $1 and $2 differ: $(cat "$GRAPHS/$1.notes") / $(cat "$GRAPHS/$2.notes")"
}
