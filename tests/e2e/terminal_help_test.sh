#!/usr/bin/env bash
# The keys of the current mode on rows 21 to 23 of a real terminal: they
# change as the render, the command loop, the zoom box, the palette editor
# and the blend take over, name no mouse on the headless board, and are gone
# once the board is back in text mode.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux

help_rows_blank() {
    [[ -z $(pane_lines | sed -n '21,23p' | tr -d ' ') ]]
}

# A render slow enough to be seen: deep in the set, one thread, the plain kernel.
start_in_terminal ORVANTIS_BOARD=headless ORVANTIS_KERNEL=reference ORVANTIS_THREADS=1
enter_new_graph inner -0.2 0 0.5 10
wait_for_text_at 1 21 "Rendering:  Esc stops after the row in progress"
(($(rows_done inner 2>/dev/null || echo 0) < 481)) || fail "the render was over before its help could be checked"
press Escape
expect_summary inner -0.2000000000 0.0000000000 0.5000000000 10
help_rows_blank || fail "help rows left over the summary: $(pane_lines | sed -n '21,23p')"
expect_exit_status 0
stop_terminal

# A quick graph, then every mode in turn.
start_in_terminal ORVANTIS_BOARD=headless
enter_new_graph quick 10 10 1 1
wait_for_complete_graph quick
wait_for_text_at 1 21 "Over the picture:  P  palette editor    L  zoom box    C  colour cycling"
screen_has "Mouse:" && fail "the mouse is named on the headless board"
type_text l
wait_for_text_at 1 21 "Zoom box:  + -  size"
expect_text_at 1 22 "g  render the boxed region"
press Escape
wait_for_text_at 1 21 "Over the picture:"
type_text p
wait_for_text_at 1 21 "Palette editor:"
expect_text_at 1 23 "o  open a palette file    n N  next, previous built-in palette"
type_text s
wait_for_text_at 1 21 "Blend:"
help_rows_last() { [[ -z $(pane_lines | sed -n '23p' | tr -d ' ') ]]; }
help_rows_last || fail "row 23 still shows the editor's line in the blend"
press Escape
wait_for_text_at 1 21 "Palette editor:"
press Escape
wait_for_text_at 1 21 "Over the picture:"
press Escape
wait_for_text_at 20 12 "Do you wish to save the graph colors? (Y/N)"
help_rows_blank || fail "help rows left at the save question: $(pane_lines | sed -n '21,23p')"
type_text n
expect_summary quick 10.0000000000 10.0000000000 1.0000000000 1
expect_exit_status 0
expect_terminal_restored
pass "the help rows followed every mode and went at text mode"
