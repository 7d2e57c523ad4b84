// The range blend: the entries strictly between the two ends of the blend
// range show a linear ramp from the first end's Palette colour to the last
// end's; K writes the ramp into the Palette, Esc puts the range back.
#include <algorithm>

#include "palette/editor_internal.h"

namespace orv {

namespace {
constexpr int highest_entry = 250;
constexpr int lowest_blend_first = 2;  // Left stops here, not at 1

int intervals(const EditorState& editor) { return editor.blend_last - editor.blend_first; }

uint8_t channel(const Rgb& colour, int index) {
    return index == 0 ? colour.red : index == 1 ? colour.green : colour.blue;
}

// The ramp's colour at position k (1 .. N - 1) from the first end's Palette
// colour and the kept steps and remainders.
Rgb ramp_colour(const EditorState& editor, const Palette& palette, int position) {
    const Rgb& first = palette[static_cast<size_t>(editor.blend_first)];
    uint8_t values[3];
    for (int index = 0; index < 3; ++index)
        values[index] = blend_value(channel(first, index),
                                    BlendDivision{editor.blend_step[static_cast<size_t>(index)],
                                                  editor.blend_remainder[static_cast<size_t>(index)]},
                                    position);
    return Rgb{values[0], values[1], values[2]};
}

void highlight_column(Board& board, const EditorState& editor, int entry) {
    board.board_set_color(colour_white);
    const int16_t x = static_cast<int16_t>(editor.panel_x + 5 + entry);
    board.board_draw_line(x, static_cast<int16_t>(editor.panel_y + 5), x, static_cast<int16_t>(editor.panel_y + 25));
}

// The entry that leaves the range gets its Palette colour and its own column back.
void release(Board& board, const EditorState& editor, const Palette& palette, int entry) {
    restore_entry(board, palette, entry);
    draw_column(board, editor, entry);
}

void extend_blend(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.blend_last >= highest_entry) return;
    ++editor.blend_last;
    highlight_column(board, editor, editor.blend_last);
    show_blend(board, editor, palette);
}

void shrink_blend(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.blend_first + 1 >= editor.blend_last) return;
    release(board, editor, palette, editor.blend_last);
    --editor.blend_last;
    show_blend(board, editor, palette);
}

void shift_blend_left(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.blend_first <= lowest_blend_first) return;
    release(board, editor, palette, editor.blend_last);
    --editor.blend_last;
    --editor.blend_first;
    highlight_column(board, editor, editor.blend_first);
    show_blend(board, editor, palette);
}

void shift_blend_right(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.blend_last >= highest_entry) return;
    release(board, editor, palette, editor.blend_first);
    ++editor.blend_last;
    ++editor.blend_first;
    highlight_column(board, editor, editor.blend_last);
    show_blend(board, editor, palette);
}
}  // namespace

BlendDivision blend_division(uint8_t first_value, uint8_t last_value, int intervals) {
    const int difference = last_value - first_value;
    const int step = difference / intervals;  // truncated toward zero
    return BlendDivision{static_cast<int16_t>(step), static_cast<int16_t>(difference - step * intervals)};
}

uint8_t blend_value(uint8_t first_value, BlendDivision division, int position) {
    // For a falling channel the remainder is negative, so min() gives it in
    // full at every position: the whole remainder falls into the first step.
    const int value = first_value + division.step * position + std::min<int>(position, division.remainder);
    return static_cast<uint8_t>(value & 0xFF);
}

void show_blend(Board& board, EditorState& editor, const Palette& palette) {
    const int count = intervals(editor);
    if (count <= 1) return;  // no interior entry; the kept steps stay as they were
    const Rgb& first = palette[static_cast<size_t>(editor.blend_first)];
    const Rgb& last = palette[static_cast<size_t>(editor.blend_last)];
    for (int index = 0; index < 3; ++index) {
        BlendDivision division = blend_division(channel(first, index), channel(last, index), count);
        editor.blend_step[static_cast<size_t>(index)] = division.step;
        editor.blend_remainder[static_cast<size_t>(index)] = division.remainder;
    }
    for (int position = 1; position < count; ++position)
        load_entry(board, editor.blend_first + position, ramp_colour(editor, palette, position));
}

void commit_blend(const EditorState& editor, Palette& palette) {
    const int count = intervals(editor);
    for (int position = 1; position < count; ++position)
        palette[static_cast<size_t>(editor.blend_first) + static_cast<size_t>(position)] = ramp_colour(editor, palette,
                                                                                                       position);
}

void range_blend(Board& board, Console& console, EditorState& editor, Palette& palette) {
    show_help_lines(console, {"Blend:  Up Down  last end of the range    Left Right  move the range",
                              "k  commit the ramp    Esc  back to the editor"});
    // The run's painted colours leave the board and the colour bar.
    for (int entry = editor.run_first; entry <= editor.run_last; ++entry) release(board, editor, palette, entry);
    board.board_set_color(colour_white);
    board.board_fill_rect(static_cast<int16_t>(intervals(editor) + 1), 21,
                          static_cast<int16_t>(editor.panel_x + 5 + editor.blend_first),
                          static_cast<int16_t>(editor.panel_y + 5));
    show_blend(board, editor, palette);
    for (;;) {
        uint8_t code = key_none, extended_code = key_none;
        if (read_editor_key(console, code, extended_code) == KeyRead::leave) break;
        if (code == key_extended) {
            switch (extended_code) {
            case scan_code::up: extend_blend(board, editor, palette); break;
            case scan_code::down: shrink_blend(board, editor, palette); break;
            case scan_code::left: shift_blend_left(board, editor, palette); break;
            case scan_code::right: shift_blend_right(board, editor, palette); break;
            default: break;
            }
            continue;
        }
        if (code == 'K' || code == 'k') commit_blend(editor, palette);
        if (code == key_escape) break;
    }
    // An uncommitted ramp leaves the picture; the run takes the current colour again.
    for (int entry = editor.blend_first; entry <= editor.blend_last; ++entry) release(board, editor, palette, entry);
    paint_run(board, editor);
}

}  // namespace orv
