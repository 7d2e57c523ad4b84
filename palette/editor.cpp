#include "palette/editor.h"

#include "app/run.h"
#include "palette/editor_internal.h"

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
int16_t pixel_size(const Run& run) {
    const BoardConfig& config = run.board_config;
    return static_cast<int16_t>(config[board_config_pixel_size_offset] |
                                config[board_config_pixel_size_offset + 1] << 8);
}
}  // namespace

KeyRead read_editor_key(Run& run, uint8_t& code, uint8_t& extended_code) {
    extended_code = key_none;
    if (!wait_for_code(run.console, code)) return KeyRead::leave;
    if (code == key_extended && !wait_for_code(run.console, extended_code)) return KeyRead::leave;
    return KeyRead::key;
}

void save_panel_background(Run& run) {
    Board& board = run.board;
    uint32_t address = board.board_alloc(panel_store_bytes);
    if (address == 0) {
        board.set_videomode(text_mode, text_style);
        run.console.print("memory allocation failed");
        throw ProgramExit{255};
    }
    run.panel_store = address;
    const int16_t size = pixel_size(run);
    const int16_t pitch = static_cast<int16_t>(panel_store_width * size);
    board.board_prepare_select();
    board.board_select_src(0, 0, 0, 0, 0);
    board.board_select_dst(address, pitch, panel_store_width, panel_store_height, size);
    board.board_copy_rect(panel_store_width, panel_store_height, run.panel_x, run.panel_y, 0, 0);
    // The store stays the source bitmap for the rest of the run; every
    // closing copies from it.
    board.board_select_src(address, pitch, panel_store_width, panel_store_height, size);
    board.board_select_dst(0, 0, 0, 0, 0);
}

void restore_panel_background(Run& run) {
    Board& board = run.board;
    board.board_prepare_select();
    board.board_select_dst(0, 0, 0, 0, 0);
    board.board_copy_rect(panel_store_width, panel_store_height, 0, 0, run.panel_x, run.panel_y);
}

void draw_panel(Run& run) {
    Board& board = run.board;
    const int16_t x = run.panel_x, y = run.panel_y;
    board.board_set_color(0);
    board.board_fill_rect(background_width, background_height, x, y);
    board.board_set_color(colour_white);
    board.board_frame_rect(frame_width, frame_height, at(x, 1), at(y, 1));
    board.board_draw_line(at(x, 1), at(y, 28), at(x, 268), at(y, 28));
    for (int entry = 1; entry <= highest_entry; ++entry) draw_column(run, entry);
    for (int index = 0; index < 3; ++index) {
        int16_t value = component_value(run, static_cast<Component>(index));
        if (value <= 0) continue;
        const ValueBar& bar = value_bars[index];
        board.board_set_color(bar.colour);
        board.board_fill_rect(static_cast<int16_t>(value + 1), value_bar_height, at(x, value_bar_left),
                              at(y, bar.top));
    }
}

void paint_entry(Run& run, int entry) {
    run.board.board_set_palette_entry(static_cast<uint32_t>(entry), static_cast<uint8_t>(run.cur_red),
                                      static_cast<uint8_t>(run.cur_green), static_cast<uint8_t>(run.cur_blue),
                                      static_cast<uint8_t>(run.cur_green));
}

void restore_entry(Run& run, int entry) { load_entry(run.board, entry, run.palette[static_cast<size_t>(entry)]); }

namespace {
void column_line(Run& run, int entry) {
    const int16_t x = at(run.panel_x, 5 + entry);
    run.board.board_draw_line(x, at(run.panel_y, column_top), x, at(run.panel_y, column_bottom));
}
}  // namespace

void draw_column(Run& run, int entry) {
    run.board.board_set_color(static_cast<uint32_t>(entry));
    column_line(run, entry);
}

void mark_column(Run& run, int entry) {
    run.board.board_set_color(colour_preview);
    column_line(run, entry);
}

void extend_run(Run& run) {
    if (run.run_last >= highest_entry) return;
    ++run.run_last;
    paint_entry(run, run.run_last);
    draw_column(run, run.run_last);
}

void shrink_run(Run& run) {
    if (run.run_last <= run.run_first) return;
    restore_entry(run, run.run_last);
    draw_column(run, run.run_last);
    --run.run_last;
    mark_column(run, run.run_last);
}

void shift_run_left(Run& run) {
    if (run.run_first <= 1) return;
    restore_entry(run, run.run_last);
    draw_column(run, run.run_last);
    --run.run_last;
    --run.run_first;
    paint_entry(run, run.run_first);
    draw_column(run, run.run_first);
}

void shift_run_right(Run& run) {
    if (run.run_last >= highest_entry) return;
    ++run.run_last;
    paint_entry(run, run.run_last);
    draw_column(run, run.run_last);
    // The entry leaving the run gets its Palette colour back; this one load
    // passes intensity 0 rather than the green value.
    const Rgb& colour = run.palette[static_cast<size_t>(run.run_first)];
    run.board.board_set_palette_entry(static_cast<uint32_t>(run.run_first), colour.red, colour.green, colour.blue, 0);
    draw_column(run, run.run_first);
    ++run.run_first;
}

void palette_editor(Run& run) {
    if (run.editor_used == 'n') {
        run.editor_used = 'y';
        save_panel_background(run);
    }
    draw_panel(run);
    for (;;) {
        uint8_t code = key_none, extended_code = key_none;
        if (read_editor_key(run, code, extended_code) == KeyRead::leave) break;
        if (code == key_extended) {
            switch (extended_code) {
                case scan_code::up: extend_run(run); break;
                case scan_code::down: shrink_run(run); break;
                case scan_code::left: shift_run_left(run); break;
                case scan_code::right: shift_run_right(run); break;
                default: break;
            }
            continue;
        }
        switch (code) {
            case 'r': raise_component(run, Component::red); break;
            case 'g': raise_component(run, Component::green); break;
            case 'b': raise_component(run, Component::blue); break;
            case 'R': lower_component(run, Component::red); break;
            case 'G': lower_component(run, Component::green); break;
            case 'B': lower_component(run, Component::blue); break;
            case 'K':
            case 'k': commit_run(run); break;
            case 'S':
            case 's': range_blend(run); break;
            default: break;
        }
        if (code == key_escape) break;
    }
    // The run keeps its painted colours on the board; only the pixels under
    // the panel go back.
    restore_panel_background(run);
}

}  // namespace orv
