// MemoryBoard: the board without a display. It keeps the screen as a
// 640 x 480 byte framebuffer, the palette as loaded (red, green, blue and
// intensity per entry), the video mode, the 88-byte configuration record
// (8 bits per pixel at offset 62) and a block of board memory from which
// board_alloc hands out non-zero addresses until its capacity runs out.
//
// Bitmap selections: a selection with address 0 is the screen; any other
// address names a bitmap in board memory with the given pitch (in bits per
// row), width, height and pixel size. Drawing and copies clip to the
// destination; pixels read from outside the source read as 0.
//
// The board writes no files: whoever wants its picture at every return to
// text mode (a snapshot) gives a hook, which sees the screen and the
// colours shown before a display closes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"

namespace orv {

struct PaletteEntryLoad {
    uint8_t red = 0, green = 0, blue = 0, intensity = 0;
};

class MemoryBoard : public Board {
public:
    // capacity: bytes of board memory that board_alloc may hand out.
    explicit MemoryBoard(uint32_t memory_capacity = 1u << 20);

    int16_t set_videomode(int16_t mode, int16_t style) override;
    int16_t install_primitives() override;
    void board_get_config(BoardConfig& config) override;
    uint32_t board_is_implemented(uint16_t command) override;
    uint32_t board_alloc(uint32_t size) override;
    void board_prepare_select() override;
    void board_select_dst(uint32_t address, int16_t pitch, int16_t width, int16_t height, int16_t pixel_size) override;
    void board_select_src(uint32_t address, int16_t pitch, int16_t width, int16_t height, int16_t pixel_size) override;
    void board_set_color(uint32_t colour) override;
    void board_draw_point(int16_t x, int16_t y) override;
    void board_draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
    void board_fill_rect(int16_t width, int16_t height, int16_t x, int16_t y) override;
    void board_frame_rect(int16_t width, int16_t height, int16_t x, int16_t y) override;
    void board_copy_rect(int16_t width, int16_t height, int16_t x_source, int16_t y_source, int16_t x_destination,
                         int16_t y_destination) override;
    uint32_t board_get_pixel(int16_t x, int16_t y) override;
    uint32_t board_set_palette_entry(uint32_t index, uint8_t red, uint8_t green, uint8_t blue,
                                     uint8_t intensity) override;

    // Inspection, for tests, snapshots and displays.
    bool in_graphics_mode() const { return graphics_; }
    uint8_t pixel(int x, int y) const { return screen_[static_cast<size_t>(y) * screen_width + x]; }
    const std::vector<uint8_t>& screen() const { return screen_; }
    const PaletteEntryLoad& palette_entry(int index) const { return palette_[static_cast<size_t>(index)]; }
    uint32_t current_colour() const { return colour_; }
    // Counts every change of pixels or palette; a display presents when it moved.
    uint64_t change_count() const { return changes_; }

    // The colours shown, as a PNG palette holds them: red, green and blue of
    // entries 0 to 255.
    std::array<uint8_t, 768> shown_colours() const;
    std::optional<std::array<uint8_t, 768>> shown_palette() const override { return shown_colours(); }
    // Called on every return from graphics to text mode with the board as it
    // was shown; an empty hook: nothing is called.
    using TextModeHook = std::function<void(const MemoryBoard&)>;
    void set_text_mode_hook(TextModeHook hook) { text_mode_hook_ = std::move(hook); }

protected:
    // Called after a successful mode change; a display backend opens or closes here.
    virtual bool on_enter_graphics() { return true; }
    virtual void on_leave_graphics() {}

private:
    struct Selection {
        uint32_t address = 0;
        int16_t pitch = 0, width = 0, height = 0, pixel_size = 0;
    };
    // A bitmap view: the screen or a block of board memory.
    struct Surface {
        uint8_t* pixels = nullptr;
        int width = 0, height = 0;
        size_t pitch_bytes = 0;
    };
    Surface surface_for(const Selection& selection);
    void plot(const Surface& surface, int x, int y);
    void fill(const Surface& surface, int width, int height, int x, int y);

    std::vector<uint8_t> screen_;
    std::vector<uint8_t> memory_;  // board memory; address a is memory_[a - memory_base]
    uint32_t memory_used_ = 0;
    std::vector<PaletteEntryLoad> palette_;
    Selection source_, destination_;
    uint32_t colour_ = 0;
    bool graphics_ = false;
    uint64_t changes_ = 0;
    TextModeHook text_mode_hook_;
};

}  // namespace orv
