// WindowBoard: the memory board shown in an SDL2 window, and a source of
// the keys typed into that window.
//
// Contract
// - The board keeps its pixels and palette exactly as MemoryBoard does; the
//   window only shows them. Nothing SDL-related happens until the first
//   entry into graphics mode.
// - set_videomode(-1, 0x8001) initialises SDL video (once) and opens a
//   resizable window titled "Orvantis" (followed by " — detail" when a title
//   detail is set), sized to the largest whole multiple of 640 x 480 that
//   fits the display's usable area, at least 1x. When no window can be
//   opened the mode change fails (set_videomode returns 0) and
//   failure_reason() says why. set_videomode(0, 3) closes the window; a
//   later entry opens a new one.
// - Showing: pump() (and pump_keys()) handle the window's events and present
//   the picture when pixels or palette changed and at least 16 ms have gone
//   by since the last frame, at once on entry and on expose or resize. The
//   caller pumps often (every key poll, every row); nothing is drawn per
//   pixel and no frame waits for vsync. Pumping works only on the thread that
//   created the board; from any other thread it does nothing.
// - The picture is shown as large as the window allows at 4:3, letterboxed,
//   never cropped (see board/picture_layout.h): the board scales it itself
//   into a texture of the shown size, sampling each board pixel to whole
//   output pixels, so every output pixel shows the board pixel that the
//   pointer over it maps to. Whole multiples show square blocks.
// - When the texture for the picture cannot be made (after the render
//   device was reset, or at a new size), the window shows black, the board
//   tells the notice reporter once, in words the program can show, and
//   tries again every texture_retry_interval while it pumps; when the
//   picture is back it says so too. trouble() holds the reason meanwhile.
// - Pointer: mouse events over the window become PointerEvents at the board
//   pixel under the pointer, through the same layout. Motion is merged: the
//   queue never holds two moves in a row, so one pump gives at most one move
//   between the clicks; at most max_queued_pointer_events wait, further
//   clicks are dropped. They never add key codes. While the pointer is busy
//   (moved within the last half second, or a button held) the board asks to
//   be pumped every pointer_pump_interval, else every 40 ms. While the
//   pointer is over the picture, the title ends with the pointer readout.
// - Keys: printable ASCII from text input (Shift and the keypad give what
//   they print), and from key presses Esc 27, Enter 13, Backspace 8, Tab 9,
//   and 0 followed by the PC scan code for the arrows, Home, End, PgUp,
//   PgDn, Ins, Del and F1..F10. A key is dropped when the queue already
//   holds max_queued_codes codes, so key repeat cannot flood it; the two
//   codes of an extended key are never split.
// - Closing the window is a quit request: the window closes at once and,
//   while the board stays in graphics mode, pump_keys() adds an Esc (27) on
//   every other call that finds the queue empty (never twice in a row, so a
//   loop that drains waiting keys ends), and every loop winds down as on
//   Esc. The request ends when the board returns to text mode.
// - active() is true while the window is open.
// - SDL's own signal handlers are never installed: the program owns its
//   signals.
//
// Choosing the board: window_display_available() tells whether SDL video
// can start here, on the drivers board/window_loader.h's
// desktop_video_drivers() allows. make_window_board() returns a board when
// a display is available, else nullptr and the reason in *why_not. The
// board itself starts SDL video the same way. This file is built into the
// window module, whose entry point (see board/window_loader.h) makes the
// board for the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/memory_board.h"
#include "board/picture_layout.h"
#include "console/keys.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace orv {

class WindowBoard : public MemoryBoard, public KeySource {
public:
    static constexpr size_t max_queued_codes = 64;
    static constexpr size_t max_queued_pointer_events = 64;
    static constexpr std::chrono::milliseconds frame_interval{16};
    static constexpr int pointer_pump_interval = 8;  // milliseconds
    static constexpr std::chrono::milliseconds pointer_busy_time{500};
    static constexpr std::chrono::milliseconds texture_retry_interval{100};

    explicit WindowBoard(uint32_t memory_capacity = 1u << 20);
    ~WindowBoard() override;
    WindowBoard(const WindowBoard&) = delete;
    WindowBoard& operator=(const WindowBoard&) = delete;

    void pump() override;
    void pump_keys(std::deque<uint8_t>& codes) override;
    bool active() const override { return window_ != nullptr; }
    bool visible() const override { return window_ != nullptr; }
    int pump_interval_milliseconds() const override;

    bool has_pointer() const override { return window_ != nullptr; }
    bool take_pointer_event(PointerEvent& event) override;
    void forget_pointer_events() override;
    void set_pointer_readout(PointerReadout readout) override;
    void set_notice_reporter(const std::function<void(const std::string&)>& report) override {
        report_notice_ = report;
    }

    bool quit_requested() const { return quit_requested_; }
    // Shown after the program name in the window title; empty for none.
    void set_title_detail(std::string detail);
    void set_caption(const std::string& caption) override {
        if (caption != title_detail_) set_title_detail(caption);
    }
    // "Orvantis", then " — " and the detail, then " — " and the pointer
    // readout while the pointer is over the picture.
    std::string title() const;
    // Why the last entry into graphics mode failed.
    const std::string& failure_reason() const { return failure_reason_; }
    // Why the window shows no picture now (its texture cannot be made); empty when it does.
    const std::string& trouble() const { return trouble_; }

    // For tests and diagnostics.
    uint64_t frames_presented() const { return frames_presented_; }
    uint32_t window_id() const;
    // Reads back the picture area of the last frame as ARGB8888, width x
    // height in output pixels (shown_area()'s size). Exact with the
    // software renderer. False when no window is open or SDL fails.
    bool read_shown_pixels(std::vector<uint32_t>& argb, int& width, int& height);
    // Where the picture lies in the window's drawing area now.
    PictureArea shown_area() const;

protected:
    bool on_enter_graphics() override;
    void on_leave_graphics() override;
    // Makes the streaming ARGB8888 texture the picture is drawn into; null
    // with SDL's error set when it cannot be had.
    virtual SDL_Texture* create_streaming_texture(int width, int height);

private:
    bool open_window();
    bool open_renderer();
    void close_window();
    bool make_texture(const PictureArea& area);
    bool texture_ready(const PictureArea& area);
    void drop_texture();
    void report(const std::string& notice) const;
    void fill_texture();
    void handle_event(const SDL_Event& event, std::deque<uint8_t>* codes);
    void drain_events(std::deque<uint8_t>* codes);
    void take_events(std::deque<uint8_t>* codes);
    void present_if_due();
    void present();
    void request_quit();
    void show_title();
    void refresh_title();
    BoardPixel pixel_under(int window_x, int window_y) const;
    void add_pointer_event(const PointerEvent& event);
    void handle_pointer_event(const SDL_Event& event);
    void clear_pointer();

    std::thread::id owner_thread_;
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0, texture_height_ = 0;
    std::vector<uint16_t> column_of_;  // the board column each texture column shows
    std::vector<uint32_t> colours_;    // the shown palette as ARGB8888, rebuilt per frame
    std::string trouble_;
    std::chrono::steady_clock::time_point next_texture_attempt_{};
    std::function<void(const std::string&)> report_notice_;
    uint64_t presented_change_ = 0;
    bool redraw_needed_ = false;
    std::chrono::steady_clock::time_point last_frame_{};
    uint64_t frames_presented_ = 0;
    bool quit_requested_ = false;
    bool quit_escape_given_ = false;  // the last empty-queue pump after a quit gave an Esc
    std::string title_detail_;
    std::string title_shown_;
    std::string failure_reason_;

    std::deque<PointerEvent> pointer_events_;
    BoardPixel pointer_pixel_;  // the last known pixel under the pointer
    bool pointer_inside_ = false;
    bool left_held_ = false;
    std::chrono::steady_clock::time_point last_pointer_event_{};
    PointerReadout pointer_readout_;
    std::string pointer_text_;
};

// True when SDL video can be initialised here; otherwise *why_not (if given)
// holds SDL's reason.
bool window_display_available(std::string* why_not = nullptr);

// A window board when a display is available, else nullptr with the reason.
std::unique_ptr<WindowBoard> make_window_board(std::string* why_not = nullptr, uint32_t memory_capacity = 1u << 20);

}  // namespace orv
