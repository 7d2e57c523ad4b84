// The pieces of the palette editor, shared by its three source files
// (editor.cpp: panel, run and key loop; components.cpp: the colour keys;
// blend.cpp: the range blend) and open to tests.
//
// Every procedure draws through the board operations in a fixed order and
// uses no board result except that of board_alloc. Entries are palette
// indices 1..250; the run satisfies 1 <= run_first <= run_last <= 250 and
// the blend range 1 <= blend_first < blend_last <= 250 at all times.
//
// Palette table entry 255 (the preview entry) is never written by the
// editor: the preview colour lives only on the board. Nothing reads the
// table's entry 255, and the loader makes it black in any case, so a saved
// palette file always ends with three zero bytes after a fresh load.
#pragma once

#include <cstdint>

#include "palette/editor.h"

namespace orv {

// Palette components as the colour keys number them.
enum class Component { red = 0, green = 1, blue = 2 };

// Value bars, relative to the panel: each starts at x = 5 and is 11 rows
// high; value v reaches as far as x = 5 + v.
constexpr int16_t value_bar_left = 5, value_bar_height = 11;
struct ValueBar {
    uint32_t colour;
    int16_t top;
};
constexpr ValueBar value_bars[3] = {{colour_red_bar, 31}, {colour_green_bar, 45}, {colour_blue_bar, 59}};

// The current colour's value of one component.
int16_t& component_value(EditorState& editor, Component component);

// The editor's key loop: polls, idles without using the CPU while no key is
// waiting, and leaves as on Esc when the keyboard ends or an interrupt asks
// to stop. An extended key comes back as 0 in code and its scan code in
// extended_code; otherwise extended_code is key_none.
enum class KeyRead { key, leave };
KeyRead read_editor_key(Console& console, uint8_t& code, uint8_t& extended_code);

// Under the panel. Saving allocates the panel store on the first call and
// returns false when the board has no memory left (nothing is copied then).
[[nodiscard]] bool save_panel_background(Board& board, EditorState& editor, const BoardConfig& board_config);
void restore_panel_background(Board& board, const EditorState& editor);
void draw_panel(Board& board, EditorState& editor);

// One entry of the colour bar.
void paint_entry(Board& board, const EditorState& editor, int entry);  // board entry := current colour
void restore_entry(Board& board, const Palette& palette, int entry);   // board entry := its Palette colour
void draw_column(Board& board, const EditorState& editor, int entry);  // the column in the entry's own colour
void mark_column(Board& board, const EditorState& editor, int entry);  // the column in the preview colour 255

// The arrow keys on the run; each does nothing at its limit.
void extend_run(Board& board, EditorState& editor);
void shrink_run(Board& board, EditorState& editor, const Palette& palette);
void shift_run_left(Board& board, EditorState& editor, const Palette& palette);
void shift_run_right(Board& board, EditorState& editor, const Palette& palette);

// The colour keys.
void raise_component(Board& board, EditorState& editor, Component component);
void lower_component(Board& board, EditorState& editor, Component component);
void commit_run(const EditorState& editor, Palette& palette);
void paint_run(Board& board, const EditorState& editor);

// The range blend. blend_division splits the difference of one channel
// into the step (truncated toward zero) and the remainder; blend_value is
// the channel's value at position k of the ramp, in 8-bit arithmetic.
struct BlendDivision {
    int16_t step = 0, remainder = 0;
};
BlendDivision blend_division(uint8_t first_value, uint8_t last_value, int intervals);
uint8_t blend_value(uint8_t first_value, BlendDivision division, int position);

void show_blend(Board& board, EditorState& editor, const Palette& palette);
void commit_blend(const EditorState& editor, Palette& palette);
void range_blend(Board& board, Console& console, EditorState& editor, Palette& palette);

}  // namespace orv
