#!/usr/bin/env bash
# orvantis-png writes the same picture the board showed at the end of a run:
# for a graph stopped half way (rows not computed are black) with the
# default colours, and for a complete graph with colours saved from the
# palette editor; then the poster of the complete graph at scale 1 and 4.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools tmux convert compare
[[ -x $ORVANTIS_PNG ]] || fail "no program at $ORVANTIS_PNG"

# Stopped half way: a slow render, Esc once some rows are stored.
start_in_terminal ORVANTIS_BOARD=headless ORVANTIS_KERNEL=reference ORVANTIS_THREADS=1 \
    ORVANTIS_SNAPSHOT="$E2E_WORK/half.png"
enter_new_graph half -0.2 0 0.5 10
some_rows_done() { [[ $(rows_done half 2>/dev/null || echo 0) -ge 10 ]]; }
wait_until 30 some_rows_done || fail "the render does not progress"
press Escape
expect_summary half -0.2000000000 0.0000000000 0.5000000000 10
expect_exit_status 0
(($(rows_done half) < 481)) || fail "Esc did not stop the render"
(cd "$GRAPHS" && "$ORVANTIS_PNG" half >/dev/null) || fail "orvantis-png half failed"
expect_same_picture "$GRAPHS/half.png" "$E2E_WORK/half.png" "orvantis-png versus the board, graph stopped half way"
pass "half-rendered graph: orvantis-png equals the board's picture"

# Complete, with colours committed in the editor and saved: entries 1 to 21
# become (40, 10, 0).
stop_terminal
start_in_terminal ORVANTIS_BOARD=headless ORVANTIS_SNAPSHOT="$E2E_WORK/coloured.png"
enter_new_graph coloured -0.5 0 3 1
wait_for_complete_graph coloured
type_text p
for _ in $(seq 20); do press Up; done
type_text "$(printf 'r%.0s' $(seq 40))$(printf 'g%.0s' $(seq 10))k"
press Escape
press Escape
wait_for_text_at 20 12 "Do you wish to save the graph colors? (Y/N)"
type_text Y
expect_summary coloured -0.5000000000 0.0000000000 3.0000000000 1
expect_exit_status 0
wait_for_file "$GRAPHS/coloured.rgb" 5 || fail "no colours saved"
[[ $(od -An -t u1 -j 3 -N 6 "$GRAPHS/coloured.rgb" | tr -s ' ') == " 40 10 0 40 10 0" ]] ||
    fail "saved colours of entries 1 and 2: $(od -An -t u1 -j 3 -N 6 "$GRAPHS/coloured.rgb")"
(cd "$GRAPHS" && "$ORVANTIS_PNG" coloured "$E2E_WORK/exported.png" >/dev/null) || fail "orvantis-png coloured failed"
expect_same_picture "$E2E_WORK/exported.png" "$E2E_WORK/coloured.png" "orvantis-png versus the board, saved colours"
pass "recoloured graph: orvantis-png equals the board's picture"

# As a new user tries the poster: --scale 1 gives the board's picture again,
# --scale 4 the same view at 2560 x 1920, and identify -verbose shows the view.
require_tools identify
(cd "$GRAPHS" && "$ORVANTIS_PNG" --scale 1 coloured "$E2E_WORK/scale-1.png" >/dev/null) ||
    fail "orvantis-png --scale 1 coloured failed"
expect_same_picture "$E2E_WORK/scale-1.png" "$E2E_WORK/coloured.png" "orvantis-png --scale 1 versus the board"
(cd "$GRAPHS" && "$ORVANTIS_PNG" --scale 4 coloured "$E2E_WORK/poster.png" >/dev/null) ||
    fail "orvantis-png --scale 4 coloured failed"
[[ $(identify -format '%w x %h' "$E2E_WORK/poster.png") == "2560 x 1920" ]] ||
    fail "poster size: $(identify -format '%w x %h' "$E2E_WORK/poster.png")"
properties=$(identify -verbose "$E2E_WORK/poster.png")
for line in "Centre: -0.5 + 0i" "Size: 3" "Multiplier: 1" "Scale: 4" "Software: orvantis-png "; do
    grep -qF "$line" <<<"$properties" || fail "identify -verbose does not show \"$line\""
done
pass "poster: scale 1 equals the board's picture, scale 4 is 2560 x 1920 and identify shows its view"
