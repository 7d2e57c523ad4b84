#include <algorithm>
#include <limits>

#include "console/interrupts.h"
#include "zoom/zoom.h"

namespace orv {

namespace {
constexpr uint32_t outline_colour = 254;
constexpr int16_t largest_height = 480, largest_width = 640, smallest_height = 10;
constexpr int16_t size_step = 2, move_step = 10, arrow_step = 1;

// Edge positions are computed in int so that a box far off the screen cannot
// wrap around into it; for the board they are held to the 16-bit range,
// which keeps every on-screen pixel of an axis-parallel line where it is and
// every off-screen one off the screen.
int16_t board_coordinate(int value) {
    return static_cast<int16_t>(std::clamp<int>(value, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max()));
}

uint8_t pixel_at(Board& board, int x, int y) {
    return static_cast<uint8_t>(board.board_get_pixel(board_coordinate(x), board_coordinate(y)) & 0xFF);
}

void put_pixel(Board& board, uint8_t colour, int x, int y) {
    board.board_set_color(colour);
    board.board_draw_point(board_coordinate(x), board_coordinate(y));
}

int16_t width_for(int16_t height) { return static_cast<int16_t>(height * 4 / 3); }

int16_t moved(int16_t value, int by) { return static_cast<int16_t>(value + by); }

// Any change of the box: the old outline goes, the new one is saved and drawn.
void change_box(Board& board, ZoomBox& zoom, const BoxState& box) {
    restore_box_edges(board, zoom);
    zoom.box = box;
    save_box_edges(board, zoom);
    draw_box(board, zoom.box);
}

// Waits for one code; false when none can come any more.
bool read_code(Console& console, uint8_t& code) {
    int read = console.read_key();
    if (read == no_key) return false;
    code = static_cast<uint8_t>(read);
    return true;
}
}  // namespace

bool apply_box_key(BoxState& box, uint8_t key) {
    switch (key) {
    case '+':
        if (box.height >= largest_height || box.width >= largest_width) return false;
        box.height = moved(box.height, size_step);
        box.width = width_for(box.height);
        return true;
    case '-':
        if (box.height <= smallest_height) return false;
        box.height = moved(box.height, -size_step);
        box.width = width_for(box.height);
        return true;
    case '8': box.y = moved(box.y, -move_step); return true;
    case '2': box.y = moved(box.y, move_step); return true;
    case '4': box.x = moved(box.x, -move_step); return true;
    case '6': box.x = moved(box.x, move_step); return true;
    default: return false;
    }
}

bool apply_box_arrow(BoxState& box, uint8_t extended_code) {
    switch (extended_code) {
    case scan_code::up: box.y = moved(box.y, -arrow_step); return true;
    case scan_code::down: box.y = moved(box.y, arrow_step); return true;
    case scan_code::left: box.x = moved(box.x, -arrow_step); return true;
    case scan_code::right: box.x = moved(box.x, arrow_step); return true;
    default: return false;
    }
}

void save_box_edges(Board& board, ZoomBox& zoom) {
    const int x = zoom.box.x, y = zoom.box.y, width = zoom.box.width, height = zoom.box.height;
    for (int i = 0; i <= width; ++i) {
        zoom.top_edge[static_cast<size_t>(i)] = pixel_at(board, x + i, y);
        zoom.bottom_edge[static_cast<size_t>(i)] = pixel_at(board, x + i, y + height);
    }
    for (int i = 0; i <= height; ++i) {
        zoom.left_edge[static_cast<size_t>(i)] = pixel_at(board, x, y + i);
        zoom.right_edge[static_cast<size_t>(i)] = pixel_at(board, x + width, y + i);
    }
}

void draw_box(Board& board, const BoxState& box) {
    const int left = box.x, top = box.y;
    const int right = left + box.width, bottom = top + box.height;
    board.board_set_color(outline_colour);
    board.board_draw_line(board_coordinate(left), board_coordinate(top), board_coordinate(right),
                          board_coordinate(top));
    board.board_draw_line(board_coordinate(right), board_coordinate(top), board_coordinate(right),
                          board_coordinate(bottom));
    board.board_draw_line(board_coordinate(right), board_coordinate(bottom), board_coordinate(left),
                          board_coordinate(bottom));
    board.board_draw_line(board_coordinate(left), board_coordinate(bottom), board_coordinate(left),
                          board_coordinate(top));
}

void restore_box_edges(Board& board, const ZoomBox& zoom) {
    const int x = zoom.box.x, y = zoom.box.y, width = zoom.box.width, height = zoom.box.height;
    for (int i = 0; i <= width; ++i) {
        put_pixel(board, zoom.top_edge[static_cast<size_t>(i)], x + i, y);
        put_pixel(board, zoom.bottom_edge[static_cast<size_t>(i)], x + i, y + height);
    }
    for (int i = 0; i <= height; ++i) {
        put_pixel(board, zoom.left_edge[static_cast<size_t>(i)], x, y + i);
        put_pixel(board, zoom.right_edge[static_cast<size_t>(i)], x + width, y + i);
    }
}

void zoom_loop(Board& board, Console& console, ZoomBox& zoom, uint8_t& last_key, const std::function<void()>& commit) {
    save_box_edges(board, zoom);
    draw_box(board, zoom.box);
    for (;;) {
        last_key = key_none;
        uint8_t extended_code = key_none;
        // Nobody can press a key any more (or the run is asked to stop):
        // leave as on Esc.
        bool keyboard_open = read_code(console, last_key);
        if (keyboard_open && last_key == key_extended) keyboard_open = read_code(console, extended_code);
        if (!keyboard_open || interrupt_signal() != 0) {
            restore_box_edges(board, zoom);
            return;
        }

        // The plain code first, then the extended one, each on its own.
        BoxState box = zoom.box;
        if (apply_box_key(box, last_key)) change_box(board, zoom, box);
        box = zoom.box;
        if (apply_box_arrow(box, extended_code)) change_box(board, zoom, box);

        if (last_key == key_escape) {
            restore_box_edges(board, zoom);
            return;
        }
        if (last_key == 'g' || last_key == 'G') {
            commit();
            return;
        }
        board.pump();
    }
}

}  // namespace orv
