#!/usr/bin/env bash
# Keys from both sides while the window is open: the Down arrow typed in the
# terminal (0, 0x50, and 0x50 is 'P') opens the palette editor, whose white
# frame then shows in the window; Esc typed into the window closes it and the
# picture under the panel comes back; a second Esc ends the run, and the
# terminal asks whether to save the colours. Answering n writes nothing.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo import convert compare
start_xvfb

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software \
    ORVANTIS_SNAPSHOT="$E2E_WORK/snapshot.png"
enter_new_graph spiral -0.5 0 3 1
find_window
wait_for_complete_graph spiral
window_scale "$WINDOW"
settled_screenshot "$WINDOW" "$E2E_WORK/before.png"

# A frame pixel of the panel, whose top-left corner is at (20, 385).
frame_x=$((21 * SCALE)) frame_y=$((386 * SCALE))
[[ $(pixel_colour "$E2E_WORK/before.png" $frame_x $frame_y) != 255,255,255 ]] ||
    fail "the picture is white where the panel's frame will be; the check would prove nothing"
panel_shown() {
    screenshot "$WINDOW" "$E2E_WORK/editor.png"
    [[ $(pixel_colour "$E2E_WORK/editor.png" $frame_x $frame_y) == 255,255,255 ]]
}
press Down
wait_until 10 panel_shown || fail "the Down arrow in the terminal did not open the palette editor"

xdotool windowfocus --sync "$WINDOW" key Escape || fail "xdotool cannot type into the window"
picture_back() {
    screenshot "$WINDOW" "$E2E_WORK/after.png"
    [[ $(differing_pixels "$E2E_WORK/before.png" "$E2E_WORK/after.png") == 0 ]]
}
wait_until 10 picture_back || fail "Esc in the window did not close the editor and restore the picture"

xdotool windowfocus --sync "$WINDOW" key Escape
wait_for_text_at 20 12 "Do you wish to save the graph colors? (Y/N)"
wait_until 5 window_gone "$WINDOW" || fail "the window stayed open at the save question"
type_text n
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
[[ ! -e $GRAPHS/spiral.rgb ]] || fail "answering n wrote spiral.rgb"
convert "$E2E_WORK/snapshot.png" -scale "$((SCALE * 100))%" "$E2E_WORK/snapshot-scaled.png"
expect_same_picture "$E2E_WORK/before.png" "$E2E_WORK/snapshot-scaled.png" "picture at the end versus before the editor"
pass "Down in the terminal opened the editor, Esc in the window closed it, n saved nothing"
