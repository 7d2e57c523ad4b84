#!/usr/bin/env bash
# Measures the CPU time the program uses while it waits for a key: in the
# command loop, the palette editor, the blend and the zoom box. The program
# reads from a fifo that a sleeping writer holds open, so its keyboard never
# ends; keys are written into the fifo to move it from one state to the next.
# For each state it samples utime + stime of the process (all its threads)
# from /proc/PID/stat over a few seconds and prints the CPU share of one core.
#
# Usage: tools/idle_cost.sh [BUILD_DIR] [SECONDS_PER_STATE] [headless|window|terminal]
#   BUILD_DIR          where the orvantis binary is (default: build)
#   SECONDS_PER_STATE  how long each state is sampled (default: 5)
#   headless           the headless board, keys through the fifo (default)
#   window             the window board under a private Xvfb display
#   terminal           the headless board on a real terminal (a private tmux
#                      server), keys typed with tmux send-keys
# This prints numbers; it is a measurement, not a test, and never fails on them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-5}
board=${3:-headless}
binary=$(cd "$build" && pwd)/orvantis
[[ -x $binary ]] || { echo "idle_cost: no program at $binary (build it first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvantis-idle-XXXXXX")
holder_pid='' program_pid='' display_pid='' tmux_socket=''
cleanup() {
    [[ -n $tmux_socket ]] && tmux -L "$tmux_socket" kill-server 2>/dev/null || true
    [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n $holder_pid ]] && kill "$holder_pid" 2>/dev/null || true
    [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

environment=(ORVANTIS_BOARD="$board")
[[ $board == terminal ]] && environment=(ORVANTIS_BOARD=headless)
if [[ $board == window ]]; then
    command -v Xvfb >/dev/null || { echo "idle_cost: Xvfb is not installed" >&2; exit 2; }
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    sleep 1
    environment+=(DISPLAY="$display" SDL_RENDER_DRIVER=software)
fi

cd "$work"
if [[ $board == terminal ]]; then
    command -v tmux >/dev/null || { echo "idle_cost: tmux is not installed" >&2; exit 2; }
    tmux_socket=orvantis-idle-$$
    tmux -L "$tmux_socket" new-session -d -x 80 -y 25 "exec env ${environment[*]} '$binary' 2>stderr.txt"
    program_pid=$(tmux -L "$tmux_socket" list-panes -F '#{pane_pid}')
    # Bytes as the fifo would take them: a line end is Enter, \033 is Esc.
    send() {
        local text
        printf -v text "$1"
        while [[ -n $text ]]; do
            case ${text:0:1} in
                $'\n') tmux -L "$tmux_socket" send-keys Enter ;;
                $'\033') tmux -L "$tmux_socket" send-keys Escape; sleep 0.1 ;;
                *) tmux -L "$tmux_socket" send-keys -l "${text:0:1}" ;;
            esac
            text=${text:1}
        done
    }
else
    mkfifo keys
    # The writer that keeps the fifo open; opening it blocks until the program reads.
    sleep 100000 >keys &
    holder_pid=$!
    env "${environment[@]}" "$binary" <keys >output.txt 2>&1 &
    program_pid=$!
    send() { printf "$1" >keys; }
fi
ticks_per_second=$(getconf CLK_TCK)
# utime + stime of the whole process, in clock ticks (fields 14 and 15; the
# command name in field 2 is in parentheses and may hold blanks).
cpu_ticks() {
    local stat
    stat=$(<"/proc/$program_pid/stat")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}
# CPU time of all threads in nanoseconds (schedstat), finer than the ticks;
# empty when the kernel keeps no schedstat.
cpu_nanoseconds() {
    local total=0 task time rest
    for task in /proc/"$program_pid"/task/*/schedstat; do
        read -r time rest <"$task" || return 0
        total=$((total + time))
    done
    echo "$total"
}
# How often the threads went to sleep of their own accord: the wake-ups.
wakeups() {
    local total=0 task
    for task in /proc/"$program_pid"/task/*/status; do
        total=$((total + $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task")))
    done
    echo "$total"
}
rows_done() {
    [[ -s idle.prm ]] || { echo 0; return; }
    od -An -t d2 -j 2 -N 2 idle.prm | tr -d ' '
}

# A view far outside the set: it renders at once.
send 'idle\n10\n10\n1\n1\n'
for _ in $(seq 200); do
    [[ $(rows_done) == 481 ]] && break
    sleep 0.05
done
[[ $(rows_done) == 481 ]] || { echo "idle_cost: the render did not finish" >&2; cat output.txt >&2; exit 1; }
sleep 0.5

measure() {
    local state=$1 ticks_before ticks_after ns_before ns_after wake_before wake_after start finish
    sleep 0.5  # let the state settle
    ticks_before=$(cpu_ticks) ns_before=$(cpu_nanoseconds) wake_before=$(wakeups)
    start=$(date +%s.%N)
    sleep "$seconds"
    ticks_after=$(cpu_ticks) ns_after=$(cpu_nanoseconds) wake_after=$(wakeups)
    finish=$(date +%s.%N)
    awk -v name="$state" -v ticks=$((ticks_after - ticks_before)) -v hz="$ticks_per_second" \
        -v ns="$((${ns_after:-0} - ${ns_before:-0}))" -v have_ns="${ns_after:+1}" \
        -v wakes=$((wake_after - wake_before)) -v a="$start" -v b="$finish" 'BEGIN {
            wall = b - a
            cpu = have_ns ? ns / 1e9 : ticks / hz
            printf "%-14s %8.4f s CPU over %5.2f s = %7.3f %% of a core, %6.1f wake-ups/s\n",
                   name, cpu, wall, 100 * cpu / wall, wakes / wall }'
}

case $board in
    terminal) described="headless board on a tmux terminal" ;;
    *) described="$board board, keys through a fifo" ;;
esac
echo "Idle cost of orvantis ($described, $seconds s per state)"
measure "command loop"
send 'p'
measure "palette editor"
send 's'
measure "blend"
send '\033\033'  # out of the blend and the editor
send 'l'
measure "zoom box"
send '\033\033'  # out of the zoom box and the command loop
send 'n'         # the colours are not saved
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$program_pid" 2>/dev/null; then
    echo "idle_cost: the program did not end after Esc" >&2
    exit 1
fi
if [[ -n $holder_pid ]]; then
    wait "$program_pid" && status=0 || status=$?
    echo "The program ended with status $status."
else
    echo "The program ended."  # under tmux it is not this shell's child
fi
program_pid=''

