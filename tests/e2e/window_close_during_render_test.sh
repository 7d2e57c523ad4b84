#!/usr/bin/env bash
# Closing the window while a render runs: the render stops after the row in
# progress as on Esc, the summary is shown and the terminal restored, the
# stored rows match the record, and resuming the graph later gives the same
# raster as an uninterrupted render.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo cmp
start_xvfb

# Deep inside the set at 2500 iterations, on one thread with the plain
# kernel: slow enough that the close surely lands in the middle.
start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software \
    ORVANTIS_KERNEL=reference ORVANTIS_THREADS=1
enter_new_graph inner -0.2 0 0.5 10
find_window
some_rows_done() { [[ $(rows_done inner 2>/dev/null || echo 0) -ge 10 ]]; }
wait_until 30 some_rows_done || fail "the render does not progress"
close_window "$WINDOW"
wait_until 5 window_gone "$WINDOW" || fail "the window did not close"
wait_for_text_at 30 8 "Graph: inner" 10
expect_summary inner -0.2000000000 0.0000000000 0.5000000000 10
expect_exit_status 0
expect_terminal_restored
record_matches_raster inner
stopped_at=$(rows_done inner)
((stopped_at < 481)) || fail "the render ran to its end instead of stopping"

# Resume the graph headless with the input ended (the render then goes to
# its end), and render the same view in one go under another name.
(cd "$GRAPHS" && printf 'inner\n' | ORVANTIS_BOARD=headless "$ORVANTIS" >/dev/null 2>&1) ||
    fail "resuming inner failed"
(cd "$GRAPHS" && printf 'whole\n-0.2\n0\n0.5\n10\n' | ORVANTIS_BOARD=headless "$ORVANTIS" >/dev/null 2>&1) ||
    fail "rendering whole failed"
[[ $(rows_done inner) == 481 ]] || fail "inner not complete after resuming (rows_done $(rows_done inner))"
cmp -s "$GRAPHS/inner.grf" "$GRAPHS/whole.grf" || fail "resumed raster differs from the uninterrupted one"
pass "closing the window stopped the render at rows_done $stopped_at; resumed, it equals an uninterrupted render"
