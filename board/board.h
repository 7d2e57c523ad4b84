// The display board: a 640 x 480 screen of 8-bit palette indices with a
// 256-entry colour palette that takes effect at once.
//
// Contract
// - The operations and their argument orders are those of the graphics
//   board's host interface. Coordinates and sizes are 16-bit; colours,
//   palette indices, board addresses and sizes are 32-bit.
// - set_videomode(-1, 0x8001) enters the 640 x 480 8-bit graphics mode and
//   set_videomode(0, 3) returns to the text display; 0 means failure.
// - Drawing goes to the selected destination bitmap (the screen when all
//   five selection values are 0); board_copy_rect reads the selected source.
// - Drawing outside the destination changes nothing; reading a pixel outside
//   the screen returns 0.
// - pump() lets a backend with a real display process its events and
//   present; it is called from the main thread only (key polls, long waits).
// - A board shown on a display may also have a pointer (a mouse over the
//   picture). Its events arrive with the pumps and wait, in order, until a
//   loop takes them; they are never key codes. A board without a display
//   has no pointer and never has an event.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orv {

// The screen: 640 x 480 pixels, as large as the raster a graph stores
// (render/view_geometry.h holds the two to each other).
constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr int board_config_size = 88;
// Byte offset of the 16-bit pixel size (bits per pixel) in the configuration record.
constexpr int board_config_pixel_size_offset = 62;

// Board command numbers that callers ask about with board_is_implemented.
constexpr uint16_t command_draw_line = 0x3C0C;

// Video modes of set_videomode.
constexpr int16_t graphics_mode = -1;
constexpr int16_t graphics_style = static_cast<int16_t>(0x8001);
constexpr int16_t text_mode = 0;
constexpr int16_t text_style = 3;

using BoardConfig = std::array<uint8_t, board_config_size>;

// What the pointer did, at the board pixel under it. The pixel may lie off
// the screen (the pointer over the border around the picture, or dragged
// out of the window); on_picture says whether it is one of the 640 x 480.
struct PointerEvent {
    enum class Kind : uint8_t {
        move,          // the pointer moved (consecutive moves are merged into the last)
        gone,          // the pointer left the window; x and y are the last known pixel
        left_press,    // the left button went down; clicks counts a double click as 2
        left_release,  // the left button came up
        right_press,   // the right button went down
        wheel_away,    // one turn of the wheel away from the user (up)
        wheel_toward,  // one turn toward the user (down)
    };
    Kind kind = Kind::move;
    int16_t x = 0, y = 0;
    bool on_picture = false;
    bool left_held = false;  // the left button is down (moves during a drag)
    uint8_t clicks = 1;      // left_press: 1 for a single click, 2 for a double click, ...

    bool operator==(const PointerEvent&) const = default;
};

// Says what a board pixel stands for, for a display that shows it beside the
// picture (the complex coordinate under the pointer).
using PointerReadout = std::function<std::string(int16_t x, int16_t y)>;

class Board {
public:
    virtual ~Board() = default;

    virtual int16_t set_videomode(int16_t mode, int16_t style) = 0;
    virtual int16_t install_primitives() = 0;
    virtual void board_get_config(BoardConfig& config) = 0;
    virtual uint32_t board_is_implemented(uint16_t command) = 0;
    virtual uint32_t board_alloc(uint32_t size) = 0;
    virtual void board_prepare_select() = 0;
    virtual void board_select_dst(uint32_t address, int16_t pitch, int16_t width, int16_t height,
                                  int16_t pixel_size) = 0;
    virtual void board_select_src(uint32_t address, int16_t pitch, int16_t width, int16_t height,
                                  int16_t pixel_size) = 0;
    virtual void board_set_color(uint32_t colour) = 0;
    virtual void board_draw_point(int16_t x, int16_t y) = 0;
    virtual void board_draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) = 0;
    virtual void board_fill_rect(int16_t width, int16_t height, int16_t x, int16_t y) = 0;
    virtual void board_frame_rect(int16_t width, int16_t height, int16_t x, int16_t y) = 0;
    virtual void board_copy_rect(int16_t width, int16_t height, int16_t x_source, int16_t y_source,
                                 int16_t x_destination, int16_t y_destination) = 0;
    virtual uint32_t board_get_pixel(int16_t x, int16_t y) = 0;
    virtual uint32_t board_set_palette_entry(uint32_t index, uint8_t red, uint8_t green, uint8_t blue,
                                             uint8_t intensity) = 0;

    // Not a board command: gives a backend with a real display the chance to
    // handle its events and show what changed. The memory board does nothing.
    virtual void pump() {}
    // Not a board command either: a short description of what the board
    // shows (the graph and the render's progress) for a display's title.
    virtual void set_caption(const std::string& caption) { (void)caption; }
    // Whether someone can see the picture (a window is open); the memory
    // board shows it to nobody.
    virtual bool visible() const { return false; }
    // Not a board command: the red, green and blue each palette entry shows
    // now (768 bytes, entries 0 to 255), where the board keeps them; none
    // for a board that cannot tell.
    virtual std::optional<std::array<uint8_t, 768>> shown_palette() const { return std::nullopt; }
    // Not a board command: where a display tells, in words the program can
    // show, of trouble it meets on its own between the program's calls (it
    // cannot show the picture for a while and keeps trying) and of its end.
    // Called from pump(), on the main thread; null for no reporter.
    virtual void set_notice_reporter(const std::function<void(const std::string&)>& report) { (void)report; }

    // Not board commands: the pointer. has_pointer() is true while pointer
    // events can arrive. take_pointer_event() hands out the oldest event not
    // taken yet (false when there is none); forget_pointer_events() drops
    // every event that has arrived, so that a loop that starts listening is
    // not driven by clicks meant for another mode.
    virtual bool has_pointer() const { return false; }
    virtual bool take_pointer_event(PointerEvent& event) {
        (void)event;
        return false;
    }
    virtual void forget_pointer_events() {}
    // While the pointer is over the picture, a display shows what readout
    // gives for the pixel under it (an empty readout: nothing). Taken by
    // value: a board that shows it keeps it, moved in.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void set_pointer_readout(PointerReadout readout) { (void)readout; }
};

}  // namespace orv
