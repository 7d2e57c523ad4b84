#!/usr/bin/env bash
# Closing the window while the palette editor is open stops everything as
# Esc does: the editor, then the command loop; the terminal asks whether to
# save the colours, the summary follows, and the graph's files are whole.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo import convert
start_xvfb

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software
enter_new_graph spiral -0.5 0 3 1
find_window
wait_for_complete_graph spiral
window_scale "$WINDOW"
panel_shown() {
    screenshot "$WINDOW" "$E2E_WORK/editor.png"
    [[ $(pixel_colour "$E2E_WORK/editor.png" $((21 * SCALE)) $((386 * SCALE))) == 255,255,255 ]]
}
type_text p
wait_until 10 panel_shown || fail "p in the terminal did not open the palette editor"

close_window "$WINDOW"
wait_until 5 window_gone "$WINDOW" || fail "the window did not close"
wait_for_text_at 20 12 "Do you wish to save the graph colors? (Y/N)"
type_text y
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
[[ $(rows_done spiral) == 481 ]] || fail "spiral.prm counts $(rows_done spiral), not 481"
record_matches_raster spiral
[[ $(stat -c %s "$GRAPHS/spiral.rgb" 2>/dev/null) == 768 ]] || fail "spiral.rgb not saved with 768 bytes"
pass "closing the window left the editor and the run as Esc does"
