// The palette editor: a panel over the lower left of the picture with a
// colour bar of entries 1..250 and value bars for the current colour; the
// arrows move a run of entries shown in the current colour, the component
// keys recolour it live, K commits, S blends a range, O loads a palette
// file and N steps through the built-in palettes; the mouse works the bars
// as the keys do (palette/editor_actions.h).
//
// Contract
// - The first opening of a run allocates a block of board memory for the
//   pixels under the panel and keeps it for the rest of the run; every
//   closing copies them back, so the picture under the panel returns.
// - Colours change on the board at once; the Palette changes only when a
//   colour is committed (K in the editor or in the blend).
// - The key loop leaves on Esc, on a right click, at the end of the
//   keyboard and on an interrupt.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"
#include "console/console.h"
#include "palette/palette.h"

namespace orv {

// The editor's own state, kept for the whole run: where the panel stands,
// the board memory under it, the current colour, the run of entries it
// paints, and the blend range with the steps of the last blend.
struct EditorState {
    int16_t panel_x = 20, panel_y = 385;  // top-left corner of the panel
    uint32_t panel_store = 0;             // board memory holding the pixels under it (0: none yet)
    int16_t cur_red = 0, cur_green = 0, cur_blue = 0;
    int16_t run_first = 1, run_last = 1;
    int16_t blend_first = 1, blend_last = 3;
    std::array<int16_t, 3> blend_step{}, blend_remainder{};  // red, green, blue
    int16_t builtin_palette = 0;                             // the built-in palette last chosen (0: the default)
};

// Runs the editor until Esc. The first time in a run (editor_used false) it
// sets editor_used and saves the pixels under the panel; a run that takes
// on another graph clears editor_used, and the new picture is saved into
// the same store. Returns false, having drawn nothing, when the board has
// no memory for them.
[[nodiscard]] bool palette_editor(Board& board, Console& console, EditorState& editor, Palette& palette,
                                  const BoardConfig& board_config, bool& editor_used);

}  // namespace orv
