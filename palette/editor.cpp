#include "palette/editor.h"

#include "palette/editor_actions.h"

namespace orv {

namespace {
// The panel: 271 x 76 pixels saved from under it, one column and one row
// more than the background rectangle drawn over it.
constexpr int16_t panel_store_width = 271, panel_store_height = 76;
constexpr uint32_t panel_store_bytes = 20596;  // 271 x 76 pixels of one byte
constexpr int16_t background_width = 270, background_height = 75;
constexpr int16_t frame_width = 267, frame_height = 72;

// Colour bar rows, relative to the panel's top.
constexpr int16_t column_top = 5, column_bottom = 25;

constexpr int highest_entry = 250;

int16_t at(int16_t base, int offset) { return static_cast<int16_t>(base + offset); }

// Bits per pixel: the little-endian word at offset 62 of the board's
// configuration record.
int16_t pixel_size(const BoardConfig& config) {
    return static_cast<int16_t>(config[board_config_pixel_size_offset] | config[board_config_pixel_size_offset + 1]
                                                                             << 8);
}
}  // namespace

KeyRead read_editor_key(Console& console, uint8_t& code, uint8_t& extended_code) {
    extended_code = key_none;
    if (!wait_for_code(console, code)) return KeyRead::leave;
    if (code == key_extended && !wait_for_code(console, extended_code)) return KeyRead::leave;
    return KeyRead::key;
}

bool save_panel_background(Board& board, EditorState& editor, const BoardConfig& board_config) {
    // A run that shows another graph saves its picture again, into the
    // store it has already: board memory is never handed out twice.
    const uint32_t address = editor.panel_store != 0 ? editor.panel_store : board.board_alloc(panel_store_bytes);
    if (address == 0) return false;
    editor.panel_store = address;
    const int16_t size = pixel_size(board_config);
    const int16_t pitch = static_cast<int16_t>(panel_store_width * size);
    board.board_prepare_select();
    board.board_select_src(0, 0, 0, 0, 0);
    board.board_select_dst(address, pitch, panel_store_width, panel_store_height, size);
    board.board_copy_rect(panel_store_width, panel_store_height, editor.panel_x, editor.panel_y, 0, 0);
    // The store stays the source bitmap for the rest of the run; every
    // closing copies from it.
    board.board_select_src(address, pitch, panel_store_width, panel_store_height, size);
    board.board_select_dst(0, 0, 0, 0, 0);
    return true;
}

void restore_panel_background(Board& board, const EditorState& editor) {
    board.board_prepare_select();
    board.board_select_dst(0, 0, 0, 0, 0);
    board.board_copy_rect(panel_store_width, panel_store_height, 0, 0, editor.panel_x, editor.panel_y);
}

void draw_panel(Board& board, EditorState& editor) {
    const int16_t x = editor.panel_x, y = editor.panel_y;
    board.board_set_color(0);
    board.board_fill_rect(background_width, background_height, x, y);
    board.board_set_color(colour_white);
    board.board_frame_rect(frame_width, frame_height, at(x, 1), at(y, 1));
    board.board_draw_line(at(x, 1), at(y, 28), at(x, 268), at(y, 28));
    for (int entry = 1; entry <= highest_entry; ++entry) draw_column(board, editor, entry);
    for (int index = 0; index < 3; ++index) {
        int16_t value = component_value(editor, static_cast<Component>(index));
        if (value <= 0) continue;
        const ValueBar& bar = value_bars[index];
        board.board_set_color(bar.colour);
        board.board_fill_rect(static_cast<int16_t>(value + 1), value_bar_height, at(x, value_bar_left), at(y, bar.top));
    }
}

void paint_entry(Board& board, const EditorState& editor, int entry) {
    board.board_set_palette_entry(static_cast<uint32_t>(entry), static_cast<uint8_t>(editor.cur_red),
                                  static_cast<uint8_t>(editor.cur_green), static_cast<uint8_t>(editor.cur_blue),
                                  static_cast<uint8_t>(editor.cur_green));
}

void restore_entry(Board& board, const Palette& palette, int entry) {
    load_entry(board, entry, palette[static_cast<size_t>(entry)]);
}

namespace {
void column_line(Board& board, const EditorState& editor, int entry) {
    const int16_t x = at(editor.panel_x, 5 + entry);
    board.board_draw_line(x, at(editor.panel_y, column_top), x, at(editor.panel_y, column_bottom));
}
}  // namespace

void draw_column(Board& board, const EditorState& editor, int entry) {
    board.board_set_color(static_cast<uint32_t>(entry));
    column_line(board, editor, entry);
}

void mark_column(Board& board, const EditorState& editor, int entry) {
    board.board_set_color(colour_preview);
    column_line(board, editor, entry);
}

void extend_run(Board& board, EditorState& editor) {
    if (editor.run_last >= highest_entry) return;
    ++editor.run_last;
    paint_entry(board, editor, editor.run_last);
    draw_column(board, editor, editor.run_last);
}

void shrink_run(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.run_last <= editor.run_first) return;
    restore_entry(board, palette, editor.run_last);
    draw_column(board, editor, editor.run_last);
    --editor.run_last;
    mark_column(board, editor, editor.run_last);
}

void shift_run_left(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.run_first <= 1) return;
    restore_entry(board, palette, editor.run_last);
    draw_column(board, editor, editor.run_last);
    --editor.run_last;
    --editor.run_first;
    paint_entry(board, editor, editor.run_first);
    draw_column(board, editor, editor.run_first);
}

void shift_run_right(Board& board, EditorState& editor, const Palette& palette) {
    if (editor.run_last >= highest_entry) return;
    ++editor.run_last;
    paint_entry(board, editor, editor.run_last);
    draw_column(board, editor, editor.run_last);
    // The entry leaving the run gets its Palette colour back; this one load
    // passes intensity 0 rather than the green value.
    const Rgb& colour = palette[static_cast<size_t>(editor.run_first)];
    board.board_set_palette_entry(static_cast<uint32_t>(editor.run_first), colour.red, colour.green, colour.blue, 0);
    draw_column(board, editor, editor.run_first);
    ++editor.run_first;
}

bool palette_editor(Board& board, Console& console, EditorState& editor, Palette& palette,
                    const BoardConfig& board_config, bool& editor_used) {
    if (!editor_used) {
        editor_used = true;
        if (!save_panel_background(board, editor, board_config)) return false;
    }
    draw_panel(board, editor);
    editor_loop(board, console, editor, palette);
    // The run keeps its painted colours on the board; only the pixels under
    // the panel go back.
    restore_panel_background(board, editor);
    return true;
}

}  // namespace orv
