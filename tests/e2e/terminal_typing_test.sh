#!/usr/bin/env bash
# The console as a person at a real terminal meets it: the screen follows
# the terminal's size (a note while it is smaller than 80 x 25, the whole
# screen again once it is big enough), Esc typed right after the last answer
# stops the render after its first row, and Ctrl-D at the name prompt ends
# the input.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux

resize_terminal() {
    tmux -L "$E2E_TMUX_SOCKET" resize-window -t e2e -x "$1" -y "$2" || fail "tmux cannot resize to $1 x $2"
}

start_in_terminal ORVANTIS_BOARD=headless
wait_for_text_at 25 24 "Enter Graph Name "
screen_has "This terminal is" && fail "a size note on an 80 x 25 terminal"
resize_terminal 70 20
wait_for_text_at 1 2 "This terminal is 70 x 20; Orvantis needs 80 x 25"
expect_text_at 30 1 "Orvantis"
resize_terminal 80 25
wait_for_text_at 25 24 "Enter Graph Name "
wait_until 5 eval '! screen_has "This terminal is"' || fail "the size note stayed on a terminal big enough"
expect_text_at 10 4 "[--------------------Available Graphs-------------------]"
pass "a resized terminal is painted again, the size note only while it is too small"

# The multiplier, then Esc straight away: 1 is taken and the Esc stops the render.
answer_prompt 25 24 "Enter Graph Name " spiral
answer_prompt 20 10 "Enter the Real Center  " -0.5
answer_prompt 20 12 "Enter the Imaginary Center  " 0
answer_prompt 20 14 "Enter the Size to Plot  " 3
wait_for_text_at 20 16 "Enter Iteration Multiplier 1..9 "
type_text 1
wait_for_text_at 20 16 "Enter Iteration Multiplier 1..9 1"
press Escape
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
[[ $(rows_done spiral) == 2 ]] || fail "rows_done $(rows_done spiral), expected 2 (the first row)"
pass "Esc right after the last answer stops the render after its first row"
stop_terminal

# Ctrl-D on the empty name prompt: the input has ended, nothing is made.
rm -f "$GRAPHS"/spiral.*
start_in_terminal ORVANTIS_BOARD=headless
wait_for_text_at 25 24 "Enter Graph Name "
press C-d
expect_exit_status 1
expect_terminal_restored
[[ -z $(ls -A "$GRAPHS") ]] || fail "files were made: $(ls -A "$GRAPHS")"
pass "Ctrl-D at the name prompt ends the input"
