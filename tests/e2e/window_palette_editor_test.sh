#!/usr/bin/env bash
# Recolouring as a new user does it, in a real window: the palette editor
# opened with p in the window loads ~/palettes/sunset.gpl named at the
# terminal's prompt and the colour bar changes at once; a drag along the
# colour bar stretches the run over entries 40 to 60, a click on the red
# bar at 200 paints it red, holding g adds green; k commits, and the colours
# saved at the end hold the file's colours with the run's colour in them.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo import convert od
start_xvfb

mkdir -p "$E2E_WORK/home/palettes"
printf 'GIMP Palette\nName: Sunset\nColumns: 2\n255  80   0\tOrange\n 40   0  90\tViolet\n' \
    >"$E2E_WORK/home/palettes/sunset.gpl"
start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software HOME="$E2E_WORK/home"
enter_new_graph spiral -0.5 0 3 1
find_window
wait_for_complete_graph spiral
window_scale "$WINDOW"

# The window point in the middle of board pixel (x, y); the panel stands at
# (20, 385): entry e's column at x = 25 + e, value v of a bar at x = 25 + v.
window_x() { echo $(($1 * SCALE + SCALE / 2)); }
point_at() { xdotool mousemove --window "$WINDOW" "$(window_x "$1")" "$(window_x "$2")"; }
shows() { # shows X Y R,G,B: the window shows that colour at board pixel (x, y)
    screenshot "$WINDOW" "$E2E_WORK/now.png"
    [[ $(pixel_colour "$E2E_WORK/now.png" "$(window_x "$1")" "$(window_x "$2")") == "$3" ]]
}

xdotool windowfocus --sync "$WINDOW" key p || fail "xdotool cannot type into the window"
wait_for_text_at 1 21 "Palette editor:"
expect_text_at 1 23 "o  file   n N  built-ins   Mouse: click or drag a bar"
wait_until 5 shows 26 400 0,6,254 || fail "the colour bar does not show entry 1's default colour"

xdotool key o
wait_for_text_at 1 24 "Palette file: "
type_text "~/palettes/sunset.gpl"
press Enter
wait_for_text_at 1 24 "~/palettes/sunset.gpl: 2 colours spread over entries 1 to 250."
wait_until 5 shows 26 400 255,80,0 || fail "entry 1 does not show the file's first colour"

# A drag along the colour bar: the run becomes entries 40 to 60, painted in
# the current colour (black).
point_at 65 400
xdotool mousedown 1
point_at 75 400
point_at 85 400
xdotool mouseup 1
wait_until 5 shows 75 400 0,0,0 || fail "the drag did not stretch the run over entry 50"

# A click on the red bar at 200 gives the run red 200.
point_at 225 420
xdotool click 1
wait_until 5 shows 75 400 200,0,0 || fail "the click on the red bar did not paint the run"
shows 86 400 200,0,0 && fail "entry 61 took the run's colour"

# Holding g repeats it: green rises while the key is down (the X server's
# key repeat, as a person's keyboard gives it).
xdotool windowfocus --sync "$WINDOW" keydown g
sleep 1.5
xdotool keyup g
xdotool key k Escape Escape
wait_for_text_at 20 12 "Do you wish to save the graph colors? (Y/N)"
type_text y
expect_summary spiral -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0

entry() { od -An -tu1 -j $((3 * $1)) -N3 "$GRAPHS/spiral.rgb" | tr -s ' ' | sed 's/^ //'; }
[[ $(entry 1) == "255 80 0" ]] || fail "entry 1 saved as $(entry 1), not the file's first colour"
[[ $(entry 250) == "40 0 90" ]] || fail "entry 250 saved as $(entry 250), not the file's last colour"
read -r red green blue <<<"$(entry 50)"
[[ $red == 200 && $blue == 0 ]] || fail "entry 50 saved as $(entry 50), not the committed red"
((green >= 3)) || fail "holding g raised green only to $green: the key did not repeat"
for e in 40 60; do
    [[ $(entry $e) == "$(entry 50)" ]] || fail "entry $e saved as $(entry $e), not the run's $(entry 50)"
done
[[ $(entry 61) != "$(entry 50)" && $(entry 39) != "$(entry 50)" ]] || fail "the colour reached beyond the run"
[[ $(entry 254) == "255 255 255" ]] || fail "entry 254 changed: $(entry 254)"
pass "a palette file, a drag, a click on the red bar and a held key recoloured and saved the graph"
