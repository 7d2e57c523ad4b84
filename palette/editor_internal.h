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

#include "palette/palette.h"

namespace orv {

struct Run;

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
int16_t& component_value(Run& run, Component component);

// The editor's key loop: polls, idles without using the CPU while no key is
// waiting, and leaves as on Esc when the keyboard ends or an interrupt asks
// to stop. An extended key comes back as 0 in code and its scan code in
// extended_code; otherwise extended_code is key_none.
enum class KeyRead { key, leave };
KeyRead read_editor_key(Run& run, uint8_t& code, uint8_t& extended_code);

// Under the panel.
void save_panel_background(Run& run);
void restore_panel_background(Run& run);
void draw_panel(Run& run);

// One entry of the colour bar.
void paint_entry(Run& run, int entry);    // board entry := current colour
void restore_entry(Run& run, int entry);  // board entry := its Palette colour
void draw_column(Run& run, int entry);    // the column in the entry's own colour
void mark_column(Run& run, int entry);    // the column in the preview colour 255

// The arrow keys on the run; each does nothing at its limit.
void extend_run(Run& run);
void shrink_run(Run& run);
void shift_run_left(Run& run);
void shift_run_right(Run& run);

// The colour keys.
void raise_component(Run& run, Component component);
void lower_component(Run& run, Component component);
void commit_run(Run& run);
void paint_run(Run& run);

// The range blend. blend_division splits the difference of one channel
// into the step (truncated toward zero) and the remainder; blend_value is
// the channel's value at position k of the ramp, in 8-bit arithmetic.
struct BlendDivision {
    int16_t step = 0, remainder = 0;
};
BlendDivision blend_division(uint8_t first_value, uint8_t last_value, int intervals);
uint8_t blend_value(uint8_t first_value, BlendDivision division, int position);

void show_blend(Run& run);
void commit_blend(Run& run);
void range_blend(Run& run);

}  // namespace orv
