#include <algorithm>
#include <cmath>
#include <limits>

#include "console/interrupts.h"
#include "zoom/zoom.h"

namespace orv {

namespace {
constexpr uint32_t outline_colour = 254;
constexpr int16_t largest_height = raster_rows, largest_width = raster_columns, smallest_height = 10;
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

// One notch of the wheel: the box about a quarter smaller (shrink) or
// larger, an even height within the limits of + and - and the width that
// goes with it, about the pixel (x, y): that pixel stays where it was in
// the box (or, outside it, where it was beside it). False at the limit.
bool size_box_about(BoxState& box, int x, int y, bool grow) {
    int height = 0;
    if (grow) {
        if (box.height >= largest_height || box.width >= largest_width) return false;
        height = std::min<int>(largest_height, (box.height * 4 + 3) / 6 * 2);  // 4/3, rounded to even
    } else {
        if (box.height <= smallest_height) return false;
        height = std::max<int>(smallest_height, (box.height * 3 + 4) / 8 * 2);  // 3/4, rounded to even
    }
    const double ratio = static_cast<double>(height) / box.height;
    box.x = static_cast<int16_t>(x - std::lround((x - box.x) * ratio));
    box.y = static_cast<int16_t>(y - std::lround((y - box.y) * ratio));
    box.height = static_cast<int16_t>(height);
    box.width = width_for(box.height);
    return true;
}

// Any change of the box: the old outline goes, the new one is saved and drawn.
void change_box(Board& board, ZoomBox& zoom, const BoxState& box) {
    restore_box_edges(board, zoom);
    zoom.box = box;
    save_box_edges(board, zoom);
    draw_box(board, zoom.box);
}

void show_zoom_help(Console& console, bool pointer) {
    show_help_lines(console,
                    {"Zoom box:  + -  size    8 2 4 6  move by 10    arrows  move by 1    Esc  leave",
                     "g  render the boxed region; a digit 1-9 within a second sets its multiplier",
                     pointer ? "Mouse: drag moves it, wheel zooms at the pointer, double click renders it" : ""});
}
}  // namespace

void centre_box_on(BoxState& box, int16_t x, int16_t y) {
    box.x = static_cast<int16_t>(x - box.width / 2);
    box.y = static_cast<int16_t>(y - box.height / 2);
}

PointerOutcome apply_box_pointer(BoxState& box, PointerDrag& drag, const PointerEvent& event) {
    using Kind = PointerEvent::Kind;
    // The box follows the pointer by as far as it went since the last look.
    auto follow = [&]() {
        const int dx = event.x - drag.x, dy = event.y - drag.y;
        drag.x = event.x;
        drag.y = event.y;
        if (dx == 0 && dy == 0) return PointerOutcome::nothing;
        box.x = moved(box.x, dx);
        box.y = moved(box.y, dy);
        return PointerOutcome::change;
    };
    switch (event.kind) {
    case Kind::move:
        if (!event.left_held) {
            drag.active = false;
            return PointerOutcome::nothing;
        }
        if (!drag.active) {  // the press was not seen here: the drag starts now
            drag = PointerDrag{true, event.x, event.y};
            return PointerOutcome::nothing;
        }
        return follow();
    case Kind::left_release: {
        if (!drag.active) return PointerOutcome::nothing;
        PointerOutcome outcome = follow();
        drag.active = false;
        return outcome;
    }
    case Kind::left_press:
        if (event.clicks >= 2) {
            drag.active = false;
            return PointerOutcome::commit;
        }
        drag = PointerDrag{true, event.x, event.y};
        return PointerOutcome::nothing;
    case Kind::right_press: drag.active = false; return PointerOutcome::leave;
    case Kind::wheel_away:
        return size_box_about(box, event.x, event.y, false) ? PointerOutcome::change : PointerOutcome::nothing;
    case Kind::wheel_toward:
        return size_box_about(box, event.x, event.y, true) ? PointerOutcome::change : PointerOutcome::nothing;
    case Kind::gone: return PointerOutcome::nothing;
    }
    return PointerOutcome::nothing;
}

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

void zoom_loop(Board& board, Console& console, ZoomBox& zoom, uint8_t& last_key, const std::function<void()>& commit,
               PointerDrag drag) {
    show_zoom_help(console, board.has_pointer());
    save_box_edges(board, zoom);
    draw_box(board, zoom.box);
    for (;;) {
        last_key = key_none;
        // The pointer events that arrived, in order; moves come merged, so
        // the box follows a drag once per pump, never lagging behind.
        PointerEvent event;
        while (board.take_pointer_event(event)) {
            BoxState box = zoom.box;
            switch (apply_box_pointer(box, drag, event)) {
            case PointerOutcome::nothing: break;
            case PointerOutcome::change: change_box(board, zoom, box); break;
            case PointerOutcome::leave: restore_box_edges(board, zoom); return;
            case PointerOutcome::commit: commit(); return;
            }
        }

        uint8_t extended_code = key_none;
        uint8_t code = key_none;
        const Poll poll = poll_key(console, code);
        if (poll == Poll::idle) {
            // Nothing yet: sleep until a key may be waiting or the window
            // has been pumped again (which brings the pointer's events).
            console.wait_for_key(idle_wait_milliseconds);
            continue;
        }
        // Nobody can press a key any more (or the run is asked to stop):
        // leave as on Esc.
        bool keyboard_open = poll == Poll::key;
        if (keyboard_open) last_key = code;
        if (keyboard_open && last_key == key_extended) keyboard_open = wait_for_code(console, extended_code);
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
