#!/usr/bin/env bash
# The mouse on the picture, with real pointer events in a window whose size
# is no whole multiple of the picture's (scaled by 2.1875, letterboxed):
# a click opens the zoom box centred on the pixel under the pointer, the
# title shows that pixel's point, a drag moves the box by the pointer's
# movement in board pixels, each wheel turn sizes it by about a quarter
# about the pixel under the pointer, and a right click puts the picture
# back pixel for pixel.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo xprop import convert compare
start_xvfb

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software \
    ORVANTIS_SNAPSHOT="$E2E_WORK/snapshot.png"
enter_new_graph spiral -0.5 0 3 1
find_window
wait_for_complete_graph spiral
wait_for_text_at 1 21 "Over the picture:"
expect_text_at 1 22 "                   B  back to the graph it was zoomed from    Esc  end the run"
expect_text_at 1 23 "Mouse: click the picture"

# Not a whole multiple of the picture: shown 1400 x 1050 (2.1875 times),
# with a border of 25 pixels above and below it.
xdotool windowmove --sync "$WINDOW" 0 0 windowsize --sync "$WINDOW" 1400 1100 ||
    fail "xdotool cannot move and size the window"
shown_width=1400 shown_height=1050 left=0 top=25
window_size_is() { [[ $(xwininfo -id "$WINDOW" | awk '/Width:|Height:/ { printf "%s ", $2 }') == "1400 1100 " ]]; }
wait_until 5 window_size_is || fail "the window did not take the size 1400 x 1100"
settled_screenshot "$WINDOW" "$E2E_WORK/before.png"

# block_start INDEX SHOWN BOARD: the first window pixel (from the picture's
# edge) that shows board pixel INDEX when BOARD pixels are shown over SHOWN:
# the first whose centre lies in it, ceil((2 SHOWN INDEX - BOARD) / 2 BOARD).
block_start() {
    (($1 == 0)) && { echo 0; return; }
    echo $(((2 * $2 * $1 - $3 + 2 * $3 - 1) / (2 * $3)))
}
column_start() { echo $((left + $(block_start "$1" "$shown_width" 640))); }
row_start() { echo $((top + $(block_start "$1" "$shown_height" 480))); }
# The window point in the middle of board pixel (x, y).
window_x() { echo $((($(column_start "$1") + $(column_start $(($1 + 1))) - 1) / 2)); }
window_y() { echo $((($(row_start "$1") + $(row_start $(($1 + 1))) - 1) / 2)); }
point_at() { xdotool mousemove --window "$WINDOW" "$(window_x "$1")" "$(window_y "$2")"; }

# The smallest rectangle holding every pixel that differs from the picture
# before, as WxH+X+Y in window pixels; the outline is the only white there.
changed_region() {
    screenshot "$WINDOW" "$E2E_WORK/now.png"
    convert "$E2E_WORK/before.png" "$E2E_WORK/now.png" -compose difference -composite -threshold 0 \
        -format "%@" info: 2>/dev/null
}
# box_shown X Y WIDTH HEIGHT: the outline of that box (board pixels) is what changed.
box_shown() {
    local x0 y0 x1 y1
    x0=$(column_start "$1") y0=$(row_start "$2") x1=$(column_start $(($1 + $3 + 1))) y1=$(row_start $(($2 + $4 + 1)))
    [[ $(changed_region) == "$((x1 - x0))x$((y1 - y0))+$x0+$y0" ]]
}
expect_box() {
    wait_until 5 box_shown "$@" || fail "$5: expected the box at $1, $2 sized $3 x $4, the change is $(changed_region)"
}

# The point under the pointer in the title: pixel (200, 150) is
# -0.5 + (200 - 320) * 0.00625 and (239 - 150) * 0.00625.
point_at 200 150
readout_shown() { xprop -id "$WINDOW" WM_NAME _NET_WM_NAME | grep -qF "Real -1.2500000000  Imag 0.5562500000"; }
wait_until 5 readout_shown || fail "the title does not show the point under the pointer: $(xprop -id "$WINDOW" WM_NAME)"

xdotool click 1
expect_box 136 102 128 96 "a click on pixel (200, 150)"
wait_for_text_at 1 21 "Zoom box:"

# A drag by (+30, -20) board pixels, pressed far enough from the click that
# the two presses cannot count as a double click.
point_at 240 180
xdotool mousedown 1
point_at 255 170
point_at 270 160
xdotool mouseup 1
expect_box 166 82 128 96 "after a drag by (+30, -20)"

# About the pointer, still at (270, 160): one turn away shrinks the box to
# 72 high, the pointer keeping its place in it; two toward grow it to 128.
xdotool click 4
expect_box 192 101 96 72 "after a wheel turn away"
xdotool click 5
xdotool click 5
expect_box 131 55 170 128 "after two wheel turns toward"

xdotool click 3
picture_back() { [[ $(changed_region) == 0x0+* ]]; }
wait_until 5 picture_back || fail "the right click did not put the picture back: $(changed_region) still differs"
wait_for_text_at 1 21 "Over the picture:"

type_text $'\e'
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
pass "click, drag, wheel and right click drove the box in a window scaled 2.1875 times"
