#!/usr/bin/env bash
# A double click renders the zoom that g renders for the same box: a click on
# pixel (330, 250) opens the box at (266, 202), a double click far from it
# commits it without moving it, and the work files are byte for byte those
# of a run that places the same box with the keys (L, 6, 2) and presses g.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo cmp
start_xvfb

# The graph both zooms start from.
start_in_terminal ORVANTIS_BOARD=headless
enter_new_graph spiral -0.5 0 3 1
wait_for_complete_graph spiral
press Escape
expect_exit_status 0
stop_terminal

# zoom_and_name NAME: waits for the zoomed render to finish, goes on from
# the zoomed picture (kept in the window until a key), names the new graph
# and ends the run from the command loop it comes back to.
zoom_and_name() {
    wait_for_complete_graph last 60
    wait_for_text "Zoomed graph ready: press any key to name it." 10
    expect_text_at 1 21 "Zoomed graph ready:  any key  go on to name it"
    press Space
    wait_for_text_at 20 12 "Enter a name for the new graph: " 10
    type_text "$1"
    press Enter
    wait_for_text_at 1 21 "Over the picture:" 10
    press Escape
    wait_for_text_at 30 8 "Graph: $1"
    expect_exit_status 0
    stop_terminal
}

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software
answer_prompt 25 24 "Enter Graph Name " spiral
find_window
window_scale "$WINDOW"
wait_for_text_at 1 21 "Over the picture:"
# The middle of board pixel (x, y) in the window.
point_at() { xdotool mousemove --window "$WINDOW" $(($1 * SCALE + SCALE / 2)) $(($2 * SCALE + SCALE / 2)); }
point_at 330 250
xdotool click 1
wait_for_text_at 1 21 "Zoom box:"
point_at 100 400
xdotool click --repeat 2 --delay 80 1
zoom_and_name bymouse

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software
answer_prompt 25 24 "Enter Graph Name " spiral
find_window
wait_for_text_at 1 21 "Over the picture:"
type_text l62g
zoom_and_name bykeys

cmp "$GRAPHS/bymouse.prm" "$GRAPHS/bykeys.prm" || fail "the records of the two zooms differ"
cmp "$GRAPHS/bymouse.grf" "$GRAPHS/bykeys.grf" || fail "the rasters of the two zooms differ"
# And the view is the one the box selects: centre pixel (330, 250).
[[ $(od -An -t f8 -j 12 -N 16 "$GRAPHS/bymouse.prm" | tr -s ' ') == " -0.4375 -0.0625" ]] ||
    fail "the zoomed centre is $(od -An -t f8 -j 12 -N 16 "$GRAPHS/bymouse.prm")"
pass "the double click rendered byte for byte what g renders for the same box"
