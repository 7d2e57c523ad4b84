// The colour keys of the palette editor: r g b raise and R G B lower one
// component of the current colour; after each key the preview entry and
// the whole run show the current colour on the board. K commits it to the
// Palette entries of the run.
#include "palette/editor_internal.h"

namespace orv {

namespace {
constexpr uint8_t component_limit = 255;

// The column of value v over the bar's eleven rows.
void bar_column(Board& board, const EditorState& editor, Component component, int16_t value) {
    const ValueBar& bar = value_bars[static_cast<int>(component)];
    const int16_t x = static_cast<int16_t>(editor.panel_x + value_bar_left + value);
    const int16_t top = static_cast<int16_t>(editor.panel_y + bar.top);
    board.board_draw_line(x, top, x, static_cast<int16_t>(top + value_bar_height - 1));
}

// The preview entry shows the current colour; the table's entry 255 is
// left alone (see editor_internal.h).
void load_preview(Board& board, const EditorState& editor) { paint_entry(board, editor, colour_preview); }
}  // namespace

int16_t& component_value(EditorState& editor, Component component) {
    switch (component) {
    case Component::red: return editor.cur_red;
    case Component::green: return editor.cur_green;
    default: return editor.cur_blue;
    }
}

void raise_component(Board& board, EditorState& editor, Component component) {
    int16_t& value = component_value(editor, component);
    if (value < component_limit) {
        ++value;
        board.board_set_color(value_bars[static_cast<int>(component)].colour);
        bar_column(board, editor, component, value);
    }
    // At the limit the value stays, but the run still takes the colour.
    load_preview(board, editor);
    paint_run(board, editor);
}

void lower_component(Board& board, EditorState& editor, Component component) {
    int16_t& value = component_value(editor, component);
    if (value > 0) {
        board.board_set_color(0);
        bar_column(board, editor, component, value);
        --value;
    }
    load_preview(board, editor);
    paint_run(board, editor);
}

void commit_run(const EditorState& editor, Palette& palette) {
    const Rgb colour{static_cast<uint8_t>(editor.cur_red), static_cast<uint8_t>(editor.cur_green),
                     static_cast<uint8_t>(editor.cur_blue)};
    for (int entry = editor.run_first; entry <= editor.run_last; ++entry) palette[static_cast<size_t>(entry)] = colour;
}

void paint_run(Board& board, const EditorState& editor) {
    for (int entry = editor.run_first; entry <= editor.run_last; ++entry) paint_entry(board, editor, entry);
    // Columns run_first .. run_last - 1 show the preview entry; the last
    // column keeps its own entry, which now holds the current colour too.
    board.board_set_color(colour_preview);
    board.board_fill_rect(static_cast<int16_t>(editor.run_last - editor.run_first), 21,
                          static_cast<int16_t>(editor.panel_x + 5 + editor.run_first),
                          static_cast<int16_t>(editor.panel_y + 5));
}

}  // namespace orv
