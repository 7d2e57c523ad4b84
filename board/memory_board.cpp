/*
 * Keeps the whole board in ordinary memory: a screen, a block of board memory handed out by a
 * rising offset, a palette and the current colour. Selecting a bitmap only records the values
 * given; each drawing call turns the recorded selection into a Surface, a pointer with clipped
 * bounds, and the pixel loops write through that. A selection that cannot be used becomes a
 * Surface with null pixels, which the drawing code tests before it writes. Successful drawing,
 * palette loads and entering graphics mode all raise changes_.
 */
#include "board/memory_board.h"

#include <algorithm>
#include <cstdlib>

namespace orv {

namespace {
// Board memory addresses start here so that no allocation is ever 0.
constexpr uint32_t memory_base = 0x10000;
}  // namespace

MemoryBoard::MemoryBoard(uint32_t memory_capacity)
    : screen_(static_cast<size_t>(screen_width) * screen_height, 0), memory_(memory_capacity, 0), palette_(256) {}

int16_t MemoryBoard::set_videomode(int16_t mode, int16_t style) {
    if (mode == graphics_mode && style == graphics_style) {
        // Entering graphics mode again while already in it succeeds and keeps the picture; only a
        // real switch clears the screen. A refusal by on_enter_graphics() comes before any state
        // changes, so the board stays in text mode.
        if (!graphics_) {
            if (!on_enter_graphics()) return 0;
            std::fill(screen_.begin(), screen_.end(), 0);
            graphics_ = true;
            ++changes_;
        }
        return 1;
    }
    if (mode == text_mode && style == text_style) {
        if (graphics_) {
            // The flag drops before the hook runs, so the hook finds the board out of graphics
            // mode but with the last picture still in screen_. on_leave_graphics() follows the
            // hook.
            graphics_ = false;
            if (text_mode_hook_) text_mode_hook_(*this);
            on_leave_graphics();
        }
        return 1;
    }
    return 0;
}

int16_t MemoryBoard::install_primitives() { return 0; }

void MemoryBoard::board_get_config(BoardConfig& config) {
    config.fill(0);
    auto put16 = [&](int offset, uint16_t value) {
        // Low byte first: the pixel size of 8 becomes byte 62 = 8 and byte 63 = 0.
        config[static_cast<size_t>(offset)] = static_cast<uint8_t>(value & 0xFF);
        config[static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(board_config_pixel_size_offset, 8);
}

uint32_t MemoryBoard::board_is_implemented(uint16_t) { return 1; }

uint32_t MemoryBoard::board_alloc(uint32_t size) {
    // Comparing with what is left, not adding size to memory_used_, keeps a huge size from
    // wrapping round; memory_used_ never exceeds the capacity, so the subtraction cannot either.
    // With 1000 bytes and 600 used, 401 fails and 400 returns 0x10258.
    if (size == 0 || size > memory_.size() - memory_used_) return 0;
    uint32_t address = memory_base + memory_used_;
    memory_used_ += size;
    return address;
}

void MemoryBoard::board_prepare_select() {}

void MemoryBoard::board_select_dst(uint32_t address, int16_t pitch, int16_t width, int16_t height, int16_t pixel_size) {
    destination_ = Selection{address, pitch, width, height, pixel_size};
}

void MemoryBoard::board_select_src(uint32_t address, int16_t pitch, int16_t width, int16_t height, int16_t pixel_size) {
    source_ = Selection{address, pitch, width, height, pixel_size};
}

// Called anew for each operation, so a selection is judged against the memory allocated at the
// time of drawing, not of selecting. Address 0 picks the screen without a look at the other
// values.
MemoryBoard::Surface MemoryBoard::surface_for(const Selection& selection) {
    if (selection.address == 0) return Surface{screen_.data(), screen_width, screen_height, screen_width};
    // A bitmap in board memory: pitch is given in bits per row. Only 8-bit
    // pixels are kept; a bitmap that does not lie inside the allocated memory
    // is clipped to the rows that do.
    if (selection.address < memory_base || selection.pixel_size != 8 || selection.width <= 0 || selection.height <= 0 ||
        selection.pitch < selection.width * 8)
        return Surface{};
    size_t offset = selection.address - memory_base;
    size_t pitch_bytes = static_cast<size_t>(selection.pitch) / 8;
    if (offset >= memory_used_) return Surface{};
    size_t available = memory_used_ - offset;
    // The last row needs only its width, not a full pitch. With a pitch of 100 bytes, a width of
    // 60 and 260 bytes available, (260 + 100 - 60) / 100 gives 3 rows, the third ending exactly at
    // byte 260. The pitch is at least the width here, so the divisor is not zero and the unsigned
    // sum does not go below zero.
    int rows = static_cast<int>(std::min<size_t>(static_cast<size_t>(selection.height),
                                                 (available + pitch_bytes - static_cast<size_t>(selection.width)) /
                                                     pitch_bytes));
    if (rows <= 0) return Surface{};
    return Surface{memory_.data() + offset, selection.width, rows, pitch_bytes};
}

void MemoryBoard::plot(const Surface& surface, int x, int y) {
    if (surface.pixels == nullptr || x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
    surface.pixels[static_cast<size_t>(y) * surface.pitch_bytes + static_cast<size_t>(x)] =
        static_cast<uint8_t>(colour_ & 0xFF);
    ++changes_;
}

void MemoryBoard::fill(const Surface& surface, int width, int height, int x, int y) {
    if (surface.pixels == nullptr || width <= 0 || height <= 0) return;
    // Clips to half-open ranges: a width of 10 at x = -4 leaves columns 0 to 5. The arguments are
    // ints widened from 16 bits, so x + width cannot overflow.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, surface.width), y1 = std::min(y + height, surface.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row)
        std::fill_n(surface.pixels + static_cast<size_t>(row) * surface.pitch_bytes + static_cast<size_t>(x0), x1 - x0,
                    static_cast<uint8_t>(colour_ & 0xFF));
    ++changes_;
}

void MemoryBoard::board_set_color(uint32_t colour) { colour_ = colour; }

void MemoryBoard::board_draw_point(int16_t x, int16_t y) { plot(surface_for(destination_), x, y); }

void MemoryBoard::board_draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // The walk visits every point of the line, even off the surface, and plot() drops those
    // outside; clipping therefore never shifts the pixels that remain.
    Surface surface = surface_for(destination_);
    // Bresenham's line, both end points included.
    int x = x1, y = y1;
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        plot(surface, x, y);
        if (x == x2 && y == y2) break;
        // Both tests use the error from before either step, so one pass may move in x, in y or
        // diagonally. From (0,0) to (3,1) the error starts at 2 and the points are (0,0), (1,0),
        // (2,1), (3,1).
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void MemoryBoard::board_fill_rect(int16_t width, int16_t height, int16_t x, int16_t y) {
    fill(surface_for(destination_), width, height, x, y);
}

void MemoryBoard::board_frame_rect(int16_t width, int16_t height, int16_t x, int16_t y) {
    if (width <= 0 || height <= 0) return;
    Surface surface = surface_for(destination_);
    // Each edge is clipped by itself, so a frame partly outside shows just the edges that cross
    // the surface. Corners are written twice in the same colour.
    fill(surface, width, 1, x, y);
    fill(surface, width, 1, x, y + height - 1);
    fill(surface, 1, height, x, y);
    fill(surface, 1, height, x + width - 1, y);
}

void MemoryBoard::board_copy_rect(int16_t width, int16_t height, int16_t x_source, int16_t y_source,
                                  int16_t x_destination, int16_t y_destination) {
    if (width <= 0 || height <= 0) return;
    Surface from = surface_for(source_);
    Surface to = surface_for(destination_);
    if (to.pixels == nullptr) return;
    // Through a buffer, so that overlapping copies on one surface are exact.
    std::vector<uint8_t> block(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int sx = x_source + column, sy = y_source + row;
            // A source pixel outside its surface, or any pixel of an unusable source, stays 0 in
            // the block, and that 0 is copied to the destination like any other pixel.
            if (from.pixels != nullptr && sx >= 0 && sy >= 0 && sx < from.width && sy < from.height)
                block[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)] =
                    from.pixels[static_cast<size_t>(sy) * from.pitch_bytes + static_cast<size_t>(sx)];
        }
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int dx = x_destination + column, dy = y_destination + row;
            if (dx >= 0 && dy >= 0 && dx < to.width && dy < to.height)
                to.pixels[static_cast<size_t>(dy) * to.pitch_bytes + static_cast<size_t>(dx)] =
                    block[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
        }
    ++changes_;
}

uint32_t MemoryBoard::board_get_pixel(int16_t x, int16_t y) {
    // The bounds are those of the screen, whichever bitmap is selected as destination.
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return 0;
    return pixel(x, y);
}

uint32_t MemoryBoard::board_set_palette_entry(uint32_t index, uint8_t red, uint8_t green, uint8_t blue,
                                              uint8_t intensity) {
    if (index > 255) return 0;
    palette_[index] = PaletteEntryLoad{red, green, blue, intensity};
    // Counted as a change although no pixel index alters, because the colours shown for existing
    // pixels do.
    ++changes_;
    return 1;
}

std::array<uint8_t, 768> MemoryBoard::shown_colours() const {
    std::array<uint8_t, 768> colours{};
    for (size_t i = 0; i < palette_.size(); ++i) {
        // Three bytes per entry in the order red, green, blue, so entry 255 fills bytes 765 to
        // 767; the stored intensity is left out.
        colours[3 * i] = palette_[i].red;
        colours[3 * i + 1] = palette_[i].green;
        colours[3 * i + 2] = palette_[i].blue;
    }
    return colours;
}

}  // namespace orv
