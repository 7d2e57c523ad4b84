#!/usr/bin/env bash
# A render seen in the window: the program runs in a real terminal and shows
# the picture in a window on a private X display. Once the render is done
# the window must show exactly the board's picture, which the board writes
# as a snapshot when the run ends: at the whole multiple it opens with, and
# filling a window of a size in between, sampled to whole pixels at their
# centres (as ImageMagick's -sample does), with black bars beside it.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo import convert compare
start_xvfb

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software \
    ORVANTIS_SNAPSHOT="$E2E_WORK/snapshot.png"
enter_new_graph spiral -0.5 0 3 1
find_window
# The title names the graph (and, while it renders, the share done).
[[ $(xdotool getwindowname "$WINDOW") == "Orvantis — spiral"* ]] ||
    fail "window title \"$(xdotool getwindowname "$WINDOW")\""
wait_for_complete_graph spiral
window_scale "$WINDOW"
settled_screenshot "$WINDOW" "$E2E_WORK/shown.png"

# 1152 x 950 shows the picture 1152 x 864 (1.8 times), 43 pixels down. At
# these sizes no output pixel's centre falls on the edge between two board
# pixels, where ImageMagick's floating-point sampling could pick either.
xdotool windowsize --sync "$WINDOW" 1152 950 || fail "xdotool cannot size the window"
window_size_is() { [[ $(xwininfo -id "$WINDOW" | awk '/Width:|Height:/ { printf "%s ", $2 }') == "1152 950 " ]]; }
wait_until 5 window_size_is || fail "the window did not take the size 1152 x 950"
settled_screenshot "$WINDOW" "$E2E_WORK/resized.png"

press Escape
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
wait_until 5 window_gone "$WINDOW" || fail "the window stayed open after the run"
wait_for_file "$E2E_WORK/snapshot.png" 5 || fail "no snapshot written at the return to text mode"
convert "$E2E_WORK/snapshot.png" -scale "$((SCALE * 100))%" "$E2E_WORK/snapshot-scaled.png"
expect_same_picture "$E2E_WORK/shown.png" "$E2E_WORK/snapshot-scaled.png" "window at ${SCALE}x versus the board"
convert "$E2E_WORK/snapshot.png" -sample '1152x864!' -background black -gravity north -splice 0x43 \
    -gravity south -splice 0x43 "$E2E_WORK/snapshot-filled.png"
expect_same_picture "$E2E_WORK/resized.png" "$E2E_WORK/snapshot-filled.png" "a 1152 x 950 window versus the board"
pass "the window showed the board's picture at ${SCALE}x and filling 1152 x 950"
