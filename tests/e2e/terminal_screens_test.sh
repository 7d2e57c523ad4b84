#!/usr/bin/env bash
# The text screens in a real 80 x 25 terminal, on the headless board: the
# browser, the name prompt, the parameter screen with the answers echoed,
# the summary after Esc, and the terminal settings given back at the end.
# A second run in the same directory lists the graph and resumes it.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux

start_in_terminal ORVANTIS_BOARD=headless
wait_for_text_at 25 24 "Enter Graph Name "
expect_text_at 30 1 "Orvantis"
expect_text_at 10 4 "[--------------------Available Graphs-------------------]"
expect_text_at 32 12 "No graphs found"

enter_new_graph spiral -0.5 0 3 1
# The answers stay on the screen while the picture is computed.
expect_text_at 30 1 "ORVANTIS"
expect_text_at 20 10 "Enter the Real Center  -0.5"
expect_text_at 20 12 "Enter the Imaginary Center  0"
expect_text_at 20 14 "Enter the Size to Plot  3"
wait_for_complete_graph spiral
press Escape
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
[[ $(stat -c %s "$GRAPHS/spiral.grf") == 307200 ]] || fail "spiral.grf does not hold 480 rows"
pass "new graph: screens at their places, terminal restored"

# Resuming: the browser lists the stored graph; nothing is asked but its name.
stop_terminal
start_in_terminal ORVANTIS_BOARD=headless
wait_for_text_at 25 24 "Enter Graph Name "
expect_text_at 15 5 "spiral "
screen_has "No graphs found" && fail "\"No graphs found\" shown beside a stored graph"
answer_prompt 25 24 "Enter Graph Name " spiral
# A complete graph goes straight to the command loop, which waits for Esc.
press Escape
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
pass "stored graph listed and resumed"
