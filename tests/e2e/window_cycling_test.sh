#!/usr/bin/env bash
# Colour cycling seen in a real window: C in the terminal starts it, and two
# screenshots taken a moment apart differ from the picture before and from
# each other (the colours flow); space pauses it, so the picture holds
# still; Esc puts the colours back pixel for pixel; C again and Enter keep
# the colours the window shows, and y saves them with the graph.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo import convert compare
start_xvfb

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software
enter_new_graph spiral -0.5 0 3 1
find_window
wait_for_complete_graph spiral
wait_for_text_at 1 21 "Over the picture:  P  palette editor    L  zoom box    C  colour cycling"
settled_screenshot "$WINDOW" "$E2E_WORK/before.png"

type_text C
wait_for_text_at 1 21 "Colour cycling:"
wait_for_text_at 1 23 "Now: 20 steps a second, forward"
flowing() { # the window shows other colours than in $1
    screenshot "$WINDOW" "$2"
    [[ $(differing_pixels "$1" "$2") != 0 ]]
}
wait_until 5 flowing "$E2E_WORK/before.png" "$E2E_WORK/first.png" || fail "C did not set the colours flowing"
wait_until 5 flowing "$E2E_WORK/first.png" "$E2E_WORK/second.png" || fail "the colours stopped after one step"
[[ $(differing_pixels "$E2E_WORK/before.png" "$E2E_WORK/second.png") != 0 ]] ||
    fail "the second screenshot is the picture before the cycling"

type_text " "
wait_for_text_at 1 23 "Now: paused; space goes on"
settled_screenshot "$WINDOW" "$E2E_WORK/paused.png" 5

press Escape
wait_for_text_at 1 21 "Over the picture:"
settled_screenshot "$WINDOW" "$E2E_WORK/back.png"
expect_same_picture "$E2E_WORK/before.png" "$E2E_WORK/back.png" "the picture after Esc in the cycling versus before"

type_text C
wait_until 5 flowing "$E2E_WORK/before.png" "$E2E_WORK/third.png" || fail "C did not start the cycling again"
press Enter
wait_for_text_at 1 21 "Over the picture:"
settled_screenshot "$WINDOW" "$E2E_WORK/kept.png"
[[ $(differing_pixels "$E2E_WORK/before.png" "$E2E_WORK/kept.png") != 0 ]] ||
    fail "Enter did not keep the cycled colours"

press Escape
wait_for_text_at 20 12 "Do you wish to save the graph colors? (Y/N)"
type_text y
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
expect_terminal_restored
[[ $(stat -c %s "$GRAPHS/spiral.rgb" 2>/dev/null) == 768 ]] || fail "the kept colours were not saved in spiral.rgb"
pass "C set the colours flowing in the window, space paused, Esc put them back, Enter kept them and y saved them"
