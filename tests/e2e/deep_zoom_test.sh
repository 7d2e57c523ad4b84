#!/usr/bin/env bash
# As a new user would: zoom with the mouse into the seahorse valley again
# and again, each zoom a double click near the middle of the picture. Past
# 1e-13 the console says that the zoom is a deep graph, and the zooms after
# it stay deep; the summary shows the centre whole, and that centre, typed
# into a new graph, gives the very same picture. A poster of it follows.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux Xvfb xdotool xwininfo cmp
start_xvfb

start_in_terminal ORVANTIS_BOARD=headless
enter_new_graph z0 -0.743643887037151 0.131825904205330 0.005 1
wait_for_complete_graph z0
press Escape
expect_exit_status 0
stop_terminal

# zoom_once FROM TO: opens FROM in the window, double clicks board pixel
# (322, 241), names the zoomed graph TO and ends the run over it.
# DEEP_ZOOM says whether the console said the zoom is a deep graph.
zoom_once() {
    start_in_terminal ORVANTIS_BOARD=window DISPLAY="$DISPLAY" SDL_RENDER_DRIVER=software
    answer_prompt 25 24 "Enter Graph Name " "$1"
    find_window
    window_scale "$WINDOW"
    wait_for_text_at 1 21 "Over the picture:" 60
    xdotool mousemove --window "$WINDOW" $((322 * SCALE + SCALE / 2)) $((241 * SCALE + SCALE / 2))
    xdotool click --repeat 2 --delay 80 1
    wait_for_text "Zoomed graph ready: press any key to name it." 60
    DEEP_ZOOM=no
    screen_has "it is stored as a deep graph" && DEEP_ZOOM=yes
    press Space
    wait_for_text_at 20 12 "Enter a name for the new graph: " 10
    type_text "$2"
    press Enter
    # At a terminal the run goes on with the named zoom; Esc ends it there.
    wait_for_text_at 1 21 "Over the picture:" 60
    press Escape
    wait_for_text_at 30 8 "Graph: $2"
    expect_exit_status 0
}

first_deep=''
for step in $(seq 1 17); do
    zoom_once "z$((step - 1))" "z$step"
    if [[ $DEEP_ZOOM == yes ]]; then
        [[ -n $first_deep ]] || first_deep=$step
        [[ -s $GRAPHS/z$step.deep && ! -e $GRAPHS/z$step.prm ]] || fail "zoom $step said deep but stored no deep record"
        screen_has "Kind:        deep graph" || fail "the summary of zoom $step does not say it is a deep graph"
    else
        [[ -z $first_deep ]] || fail "zoom $step of a deep graph was not deep"
        [[ -s $GRAPHS/z$step.prm ]] || fail "zoom $step stored no record"
    fi
    # The last summary stays for reading the centre.
    ((step == 17)) || stop_terminal
done
# Size 0.005 / 5^n: from the 15th zoom (1.6e-13) on, pixels lie fewer than 4 ulp apart.
[[ $first_deep == 15 ]] || fail "the first deep zoom was zoom ${first_deep:-none}, not zoom 15"

# The centre and size as the summary shows them: a value that does not fit
# beside its label stands on the rows below it, across the whole width.
summary_value() {
    pane_lines | awk -v label="$1" '
        found && substr($0, 1, 1) == " " { exit }
        found { gsub(/ /, ""); value = value $0 }
        index($0, label) == 25 { found = 1; rest = substr($0, 25 + length(label)); gsub(/ /, "", rest); value = rest }
        END { print value }'
}
re=$(summary_value "Real Center: ")
im=$(summary_value "Imag Center: ")
size=$(summary_value "Size:        ")
stop_terminal
[[ $re == "$(sed -n 's/^re = //p' "$GRAPHS/z17.deep")" ]] || fail "the summary shows the real part $re"
[[ $im == "$(sed -n 's/^im = //p' "$GRAPHS/z17.deep")" ]] || fail "the summary shows the imaginary part $im"
((${#re} > 30)) || fail "a centre of only ${#re} characters: $re"

start_in_terminal ORVANTIS_BOARD=headless
answer_prompt 25 24 "Enter Graph Name " typed
for answer in "$re" "$im" "$size"; do
    type_text "$answer"
    press Enter
done
wait_for_text "Finer than doubles resolve: stored as a deep graph."
wait_for_text_at 20 16 "Enter Iteration Limit 1.."
type_text 250
press Enter
wait_for_complete_graph typed 60
press Escape
expect_exit_status 0
stop_terminal
cmp "$GRAPHS/typed.grf" "$GRAPHS/z17.grf" || fail "the centre typed back gives another picture"

(cd "$GRAPHS" && "$ORVANTIS_PNG" --scale 4 z17 poster.png >/dev/null) || fail "orvantis-png could not write the poster"
[[ $(identify -format '%w x %h' "$GRAPHS/poster.png" 2>/dev/null) == "2560 x 1920" ]] ||
    fail "the poster is not 2560 x 1920"
pass "zooms past 1e-13 became deep graphs; the centre shown, typed back, gave the same picture"
