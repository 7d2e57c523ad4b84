#!/usr/bin/env bash
# Exploring as a person does. In a real terminal: an answer that is not a
# number is refused with its reason under the prompt and asked again, and
# the graph is rendered from the numbers typed next. In a real window: the
# title carries the render's progress (as _NET_WM_NAME, UTF-8), and a
# committed zoom stays on the board until a key, with a line that says so,
# and then while it is named.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux

start_in_terminal ORVANTIS_BOARD=headless
answer_prompt 25 24 "Enter Graph Name " typed
answer_prompt 20 10 "Enter the Real Center  " abc
wait_for_text_at 20 11 '"abc" is not a number; type one such as -0.5 or 1e-9.'
answer_prompt 20 10 "Enter the Real Center  " -0.5
answer_prompt 20 12 "Enter the Imaginary Center  " 0
answer_prompt 20 14 "Enter the Size to Plot  " 3
answer_prompt 20 16 "Enter Iteration Multiplier 1..9 " 1
wait_for_complete_graph typed
screen_has "is not a number" && fail "the refusal stayed on the screen after a number was taken"
press Escape
expect_summary typed -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
pass "an answer that is not a number is refused and asked again"
stop_terminal

require_tools Xvfb xdotool xprop
start_xvfb
# Mostly inside the set at 500 iterations, on one thread with the plain
# kernel: a render of a few seconds, long enough to see its progress.
start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software \
    ORVANTIS_KERNEL=reference ORVANTIS_THREADS=1
enter_new_graph inner -0.2 0 0.5 2
find_window
# The pointer is moved off the window; should the window still see it, the
# title carries the point under it after the progress.
xdotool mousemove 0 0
title() { xprop -id "$WINDOW" _NET_WM_NAME 2>/dev/null; }
title_shows_progress() {
    title | grep -qE '^_NET_WM_NAME\(UTF8_STRING\) = "Orvantis — inner — [0-9]+%( — Real .*)?"$'
}
progress_shown() { title_shows_progress && screen_has "Rendering inner: "; }
wait_until 30 progress_shown || fail "no progress in the title ($(title)) and on the terminal"
wait_for_complete_graph inner

# Zoom with the box as it stands, at multiplier 1 (typed within the pause):
# a quick render, after which the picture stays until a key.
type_text l
type_text g1
zoom_ready() { title | grep -q 'Zoomed graph ready: press any key to name it'; }
wait_until 30 zoom_ready || fail "the zoomed picture did not wait: title $(title)"
wait_for_text "Zoomed graph ready: press any key to name it."
window_gone "$WINDOW" && fail "the window closed before a key was pressed"
screen_has "Enter a name for the new graph" && fail "the name was asked before a key was pressed"
press Space
wait_for_text_at 20 12 "Enter a name for the new graph: "
# At a terminal the run goes on with the zoom: the picture stays while it is named.
window_gone "$WINDOW" && fail "the window closed at the name prompt"
type_text zoomed
press Enter
wait_for_text "Graph zoomed, zoomed from inner (B goes back to it)."
wait_for_text_at 1 21 "Over the picture:"
press Escape
expect_summary zoomed -0.2000000000 0.0000000000 0.1000000000 1
expect_exit_status 0
expect_terminal_restored
pass "the title carries the progress; a committed zoom stays on the board until a key"
