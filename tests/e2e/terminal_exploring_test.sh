#!/usr/bin/env bash
# Exploring in one sitting at a real terminal: three zooms, each named and
# taken on by the command loop, then B twice back up the chain and Esc,
# which ends with the summary of the graph shown then. Every zoom is byte
# for byte the one the program makes from prepared input for the same box,
# and the picture shown at the end is the stored graph come back to, whose
# files going back never writes again.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux cmp compare

start_in_terminal ORVANTIS_BOARD=headless ORVANTIS_SNAPSHOT="$E2E_WORK/end.png"
enter_new_graph spiral -0.5 0 3 1
wait_for_complete_graph spiral
wait_for_text_at 1 21 "Over the picture:"
expect_text_at 1 22 "                   B  back to the graph it was zoomed from    Esc  end the run"

# zoom_to KEYS NAME PARENT: the zoom box, the keys that place it and g; the
# name at its prompt; then the command loop over the named graph.
zoom_to() {
    type_text "$1"
    wait_for_text_at 20 12 "Enter a name for the new graph: " 30
    type_text "$2"
    press Enter
    wait_for_text "Graph $2, zoomed from $3 (B goes back to it)."
    wait_for_text_at 1 21 "Over the picture:"
}
zoom_to lg z1 spiral
zoom_to l6g z2 z1
zoom_to l8g z3 z2

# Going back shows the stored pictures: nothing of z1 or z2 is written again.
stored_files() { (cd "$GRAPHS" && stat -c '%n %s %y' z1.* z2.*); }
before_back=$(stored_files)
type_text B
wait_for_text "Graph z2, zoomed from z1 (B goes back to it)."
wait_for_text "z2: complete, all 480 rows are stored."
type_text b
wait_for_text "Graph z1, zoomed from spiral (B goes back to it)."
wait_for_text_at 1 21 "Over the picture:"
[[ $(stored_files) == "$before_back" ]] || fail "going back wrote the graphs again: $before_back / $(stored_files)"
press Escape
expect_summary z1 -0.5000000000 0.0000000000 0.6000000000 1
expect_exit_status 0
expect_terminal_restored
stop_terminal

# The box stays where the sitting left it (at 266, 192 after l6g); a new
# run starts it from the middle.
pipe_zoom spiral lg r1
pipe_zoom z1 l6g r2
pipe_zoom z2 l68g r3
expect_same_graph z1 r1
expect_same_graph z2 r2
expect_same_graph z3 r3
(cd "$GRAPHS" && "$ORVANTIS_PNG" z1 >/dev/null) ||
    fail "orvantis-png cannot write z1"
expect_same_picture "$E2E_WORK/end.png" "$GRAPHS/z1.png" "the picture shown after B twice"
grep -qx "parent = z2" "$GRAPHS/z3.notes" || fail "z3.notes does not name z2: $(cat "$GRAPHS/z3.notes")"
pass "three zooms and back twice in one sitting, each zoom the one prepared input makes"
