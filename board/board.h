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
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orv {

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
};

}  // namespace orv
