#!/usr/bin/env bash
# Exploring with the mouse in a real window, as a new user would: a click
# on the picture, four turns of the wheel about the pointer, a double
# click, a key, a name: the zoomed graph is on screen and the command loop
# is there again. Twice more, then B twice back up the chain and Esc: the
# summary of the graph come back to, whose picture the window showed last.
# Each zoom is byte for byte the one prepared input makes for the same box.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo cmp compare
start_xvfb

start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software \
    ORVANTIS_SNAPSHOT="$E2E_WORK/end.png"
enter_new_graph spiral -0.5 0 3 1
find_window
window_scale "$WINDOW"
wait_for_complete_graph spiral
wait_for_text_at 1 21 "Over the picture:"
# The middle of board pixel (x, y) in the window.
point_at() { xdotool mousemove --window "$WINDOW" $(($1 * SCALE + SCALE / 2)) $(($2 * SCALE + SCALE / 2)); }

# The box as the program keeps it (x y width height), and what a wheel turn
# does to it about the pointer (px, py), which stays where it is in the box:
# a quarter smaller (away) or a third larger (toward), even heights 10 to 480.
box=(256 192 128 96)
turn_wheel() {
    local px=$1 py=$2 away=$3 height=${box[3]} new
    if ((away)); then
        new=$(((height * 3 + 4) / 8 * 2))
        ((new < 10)) && new=10
    else
        new=$(((height * 4 + 3) / 6 * 2))
        ((new > 480)) && new=480
    fi
    # (p - corner) * new / height, rounded: the pointer is inside the box here.
    box=($((px - (2 * (px - box[0]) * new + height) / (2 * height))) \
        $((py - (2 * (py - box[1]) * new + height) / (2 * height))) $((new * 4 / 3)) "$new")
}

# The keys that place the default box where the box is now, and g.
box_keys() {
    local keys=l dx=$((box[0] - 256)) dy=$((box[1] - 192)) i
    for ((i = 96; i > box[3]; i -= 2)); do keys+=-; done
    for ((i = 96; i < box[3]; i += 2)); do keys+=+; done
    for (( ; dx >= 10; dx -= 10)); do keys+=6; done
    for (( ; dx <= -10; dx += 10)); do keys+=4; done
    for (( ; dx > 0; dx--)); do keys+='\0M'; done
    for (( ; dx < 0; dx++)); do keys+='\0K'; done
    for (( ; dy >= 10; dy -= 10)); do keys+=2; done
    for (( ; dy <= -10; dy += 10)); do keys+=8; done
    for (( ; dy > 0; dy--)); do keys+='\0P'; done
    for (( ; dy < 0; dy++)); do keys+='\0H'; done
    echo "${keys}g"
}

# explore_at PX PY AWAY NAME PARENT: click there, four wheel turns (away
# or toward), a double click, a key, the name; the keys the reference
# needs are kept in reference_keys[NAME].
declare -A reference_keys
explore_at() {
    point_at "$1" "$2"
    xdotool click 1
    wait_for_text_at 1 21 "Zoom box:"
    box=($(($1 - box[2] / 2)) $(($2 - box[3] / 2)) "${box[2]}" "${box[3]}")
    local turns
    for ((turns = 0; turns < 4; turns++)); do
        xdotool click $((($3) ? 4 : 5))
        turn_wheel "$1" "$2" "$3"
    done
    reference_keys[$4]=$(box_keys)
    xdotool click --repeat 2 --delay 80 1
    wait_for_text "Zoomed graph ready: press any key to name it." 60
    press Space
    wait_for_text_at 20 12 "Enter a name for the new graph: "
    type_text "$4"
    press Enter
    wait_for_text "Graph $4, zoomed from $5 (B goes back to it)."
    wait_for_text_at 1 21 "Over the picture:"
}
explore_at 300 200 1 z1 spiral
explore_at 330 250 1 z2 z1
explore_at 320 240 0 z3 z2

type_text B
wait_for_text "Graph z2, zoomed from z1 (B goes back to it)."
type_text B
wait_for_text "Graph z1, zoomed from spiral (B goes back to it)."
wait_for_text_at 1 21 "Over the picture:"
press Escape
wait_for_text_at 30 8 "Graph: z1"
expect_exit_status 0
expect_terminal_restored
stop_terminal

pipe_zoom spiral "${reference_keys[z1]}" r1
pipe_zoom z1 "${reference_keys[z2]}" r2
pipe_zoom z2 "${reference_keys[z3]}" r3
expect_same_graph z1 r1
expect_same_graph z2 r2
expect_same_graph z3 r3
(cd "$GRAPHS" && "$ORVANTIS_PNG" z1 >/dev/null) || fail "orvantis-png cannot write z1"
expect_same_picture "$E2E_WORK/end.png" "$GRAPHS/z1.png" "the picture shown after B twice"
pass "click, wheel about the pointer, double click, name: three zooms and back twice in a window"
