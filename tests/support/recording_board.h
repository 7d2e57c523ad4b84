// RecordingBoard: a MemoryBoard that writes down every board call, for tests
// that check the sequence of calls a piece of the program makes. Each call
// is forwarded to the memory board, so the framebuffer, palette and modes
// behave as usual, and can be made to fail on demand.
//
// Log format: one line per call, the name without the "board_" prefix and
// the arguments in call order, separated by single spaces, all decimal
// (signed for 16-bit values) except the two hexadecimal fields noted:
//   set_videomode -1 0x8001        mode, style as 0x%04X of its 16 bits
//   install_primitives
//   get_config
//   is_implemented 0x3C0C          command as 0x%04X
//   alloc 20596                    size
//   prepare_select
//   select_dst 0 0 0 0 0           address pitch width height pixel_size
//   select_src 65536 160 20 385 8  address pitch width height pixel_size
//   set_color 254
//   draw_point 3 479               x y
//   draw_line 1 2 3 4              x1 y1 x2 y2
//   fill_rect 270 75 20 385        width height x y
//   frame_rect 270 75 20 385       width height x y
//   copy_rect 20 385 0 0 270 75    width height x_source y_source x_destination y_destination
//   get_pixel 10 20                x y
//   set_palette_entry 1 0 6 254 6  index red green blue intensity
// pump() is not a board command and is not logged; pump_count() counts it.
// Nor are the pointer calls.
//
// The pointer: a test scripts the events that arrive, as a window would
// deliver them. pointer_arrives_when(condition, events) makes them arrive
// the first time condition() holds when the board is pumped or the program
// looks for pointer events (take_pointer_event); pointer_arrives(events) at
// the next of these.
// forget_pointer_events() drops what has arrived, not what is still to come.
// Scripting any event gives the board a pointer (has_pointer()).
//
// Failures on demand (each stays in force until switched off):
// - fail_graphics_mode: set_videomode(-1, 0x8001) returns 0 and the board
//   stays in text mode.
// - fail_install_primitives: install_primitives returns the given negative
//   code and board_is_implemented(0x3C0C) returns 0.
// - fail_alloc: board_alloc returns 0.
// Calls are logged whether or not they fail.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/memory_board.h"

namespace orv::test {

class RecordingBoard : public MemoryBoard {
public:
    explicit RecordingBoard(uint32_t memory_capacity = 1u << 20) : MemoryBoard(memory_capacity) {}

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
    void pump() override {
        ++pump_count_;
        deliver_pointer_events();
    }

    bool has_pointer() const override { return pointer_; }
    bool take_pointer_event(PointerEvent& event) override;
    void forget_pointer_events() override { arrived_.clear(); }
    void set_pointer_readout(PointerReadout readout) override { readout_ = std::move(readout); }
    void pointer_arrives(std::vector<PointerEvent> events);
    void pointer_arrives_when(std::function<bool()> condition, std::vector<PointerEvent> events);
    // Events scripted that the program has not taken yet, arrived or not.
    size_t pointer_events_left() const;
    const PointerReadout& pointer_readout() const { return readout_; }

    // The log, oldest first.
    const std::vector<std::string>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    // How many logged calls have this name (the first word of the line).
    size_t count(std::string_view name) const;
    // The logged lines of calls with this name, oldest first.
    std::vector<std::string> calls_named(std::string_view name) const;
    // The whole log, one call per line, for failure messages.
    std::string log_text() const;
    size_t pump_count() const { return pump_count_; }

    void fail_graphics_mode(bool fail = true) { fail_graphics_mode_ = fail; }
    void fail_install_primitives(bool fail = true, int16_t code = -1) {
        fail_install_primitives_ = fail;
        install_primitives_code_ = code;
    }
    void fail_alloc(bool fail = true) { fail_alloc_ = fail; }

private:
    void log(std::string line) { calls_.push_back(std::move(line)); }
    void deliver_pointer_events();
    struct PointerScript {
        std::function<bool()> condition;
        std::vector<PointerEvent> events;
    };

    std::vector<std::string> calls_;
    size_t pump_count_ = 0;
    bool fail_graphics_mode_ = false;
    bool fail_install_primitives_ = false;
    int16_t install_primitives_code_ = -1;
    bool fail_alloc_ = false;
    bool pointer_ = false;
    std::vector<PointerScript> pointer_scripts_;
    std::deque<PointerEvent> arrived_;
    PointerReadout readout_;
};

// Pointer events for scripts, at board pixel (x, y).
PointerEvent pointer_move(int16_t x, int16_t y, bool left_held = false);
PointerEvent left_press(int16_t x, int16_t y, uint8_t clicks = 1);
PointerEvent left_release(int16_t x, int16_t y);
PointerEvent right_press(int16_t x, int16_t y);
PointerEvent wheel(bool away, int16_t x, int16_t y);

}  // namespace orv::test
