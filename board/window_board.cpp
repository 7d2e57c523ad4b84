#include "board/window_board.h"

#include <SDL.h>
#if ORVANTIS_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "board/window_loader.h"

namespace orv {

namespace {

constexpr const char* program_title = "Orvantis";
constexpr const char* title_separator = " \xE2\x80\x94 ";  // an em dash, UTF-8

// Keys that give one code of their own.
struct PlainKey {
    SDL_Keycode key;
    uint8_t code;
};
constexpr std::array<PlainKey, 5> plain_keys{{
    {SDLK_ESCAPE, key_escape},
    {SDLK_RETURN, key_enter},
    {SDLK_KP_ENTER, key_enter},
    {SDLK_BACKSPACE, key_backspace},
    {SDLK_TAB, key_tab},
}};

// Keys that give 0 followed by their PC scan code.
struct ExtendedKey {
    SDL_Keycode key;
    uint8_t scan_code;
};
constexpr std::array<ExtendedKey, 20> extended_keys{{
    {SDLK_UP, scan_code::up},          {SDLK_DOWN, scan_code::down},
    {SDLK_LEFT, scan_code::left},      {SDLK_RIGHT, scan_code::right},
    {SDLK_HOME, scan_code::home},      {SDLK_END, scan_code::end},
    {SDLK_PAGEUP, scan_code::page_up}, {SDLK_PAGEDOWN, scan_code::page_down},
    {SDLK_INSERT, scan_code::insert},  {SDLK_DELETE, scan_code::del},
    {SDLK_F1, scan_code::f1},          {SDLK_F2, scan_code::f2},
    {SDLK_F3, scan_code::f3},          {SDLK_F4, scan_code::f4},
    {SDLK_F5, scan_code::f5},          {SDLK_F6, scan_code::f6},
    {SDLK_F7, scan_code::f7},          {SDLK_F8, scan_code::f8},
    {SDLK_F9, scan_code::f9},          {SDLK_F10, scan_code::f10},
}};

// Appends a key's codes unless the queue is full; both codes of an extended
// key go in together or not at all.
void add_key(std::deque<uint8_t>& codes, std::initializer_list<uint8_t> key) {
    if (codes.size() + key.size() > WindowBoard::max_queued_codes) return;
    codes.insert(codes.end(), key.begin(), key.end());
}

// Sets the hints that must be in place before SDL video starts, then starts it.
bool start_video(std::string* why_not) {
    // Unless a video driver is named in SDL_VIDEODRIVER, only a desktop
    // session counts: SDL would otherwise fall back to its invisible
    // offscreen driver, or take over the console through KMS/DRM.
    std::string drivers;
    if (!desktop_video_drivers(drivers, why_not)) return false;
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // The program installs its own handlers for SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The board scales the picture itself; should a renderer scale anyway,
    // nearest sampling keeps the pixels whole.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // Frames are paced by the pump, never by waiting for vsync.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // A long render is no reason to keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The software renderer draws into the window's surface; SDL would
    // otherwise try to back that surface with a second, accelerated
    // renderer, destroying and re-creating the window as it goes (a new
    // window id, a flicker), only to draw the same pixels.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why_not != nullptr) *why_not = std::string("SDL video could not start: ") + SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace

WindowBoard::WindowBoard(uint32_t memory_capacity)
    : MemoryBoard(memory_capacity), owner_thread_(std::this_thread::get_id()), colours_(256, 0) {}

WindowBoard::~WindowBoard() {
    close_window();
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string WindowBoard::title() const {
    std::string text = program_title;
    if (!title_detail_.empty()) text += title_separator + title_detail_;
    if (!pointer_text_.empty()) text += title_separator + pointer_text_;
    return text;
}

void WindowBoard::set_title_detail(std::string detail) {
    title_detail_ = std::move(detail);
    refresh_title();
}

void WindowBoard::set_pointer_readout(PointerReadout readout) {
    pointer_readout_ = std::move(readout);
    refresh_title();
}

// The readout is asked again every time, since what a pixel stands for
// changes with the view (a zoom) while the pointer rests. The title goes to
// the window only when its text changed.
void WindowBoard::refresh_title() {
    pointer_text_.clear();
    if (window_ != nullptr && pointer_inside_ && pointer_pixel_.on_picture && pointer_readout_)
        pointer_text_ = pointer_readout_(pointer_pixel_.x, pointer_pixel_.y);
    if (window_ != nullptr && title() != title_shown_) show_title();
}

void WindowBoard::show_title() {
    title_shown_ = title();
    const std::string& text = title_shown_;
    SDL_SetWindowTitle(window_, text.c_str());
#if ORVANTIS_HAVE_X11
    // On X11 this SDL sets the title's UTF-8 name (_NET_WM_NAME, which
    // window managers show) only when the window is created, and later
    // titles only as a Latin-1 WM_NAME: every window manager would show a
    // stale or garbled title. Both names are set here, in UTF-8.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (const char* name : {"_NET_WM_NAME", "WM_NAME", "_NET_WM_ICON_NAME"})
            XChangeProperty(display, info.info.x11.window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                            bytes, static_cast<int>(text.size()));
        XFlush(display);
    }
#endif
}

uint32_t WindowBoard::window_id() const { return window_ != nullptr ? SDL_GetWindowID(window_) : 0; }

bool WindowBoard::on_enter_graphics() {
    failure_reason_.clear();
    quit_requested_ = false;
    quit_escape_given_ = false;
    if (!video_started_) {
        if (!start_video(&failure_reason_)) return false;
        video_started_ = true;
    }
    return open_window();
}

void WindowBoard::on_leave_graphics() {
    close_window();
    quit_requested_ = false;
    quit_escape_given_ = false;
}

void WindowBoard::clear_pointer() {
    pointer_events_.clear();
    pointer_inside_ = false;
    left_held_ = false;
    pointer_pixel_ = BoardPixel{};
    pointer_text_.clear();
}

bool WindowBoard::open_window() {
    if (window_ != nullptr) return true;
    // Keys and close requests left over from an earlier window are stale.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        scale = std::max(1, std::min(usable.w / screen_width, usable.h / screen_height));
    clear_pointer();
    title_shown_ = title();
    window_ = SDL_CreateWindow(title_shown_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               screen_width * scale, screen_height * scale, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        failure_reason_ = std::string("the window could not be opened: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, screen_width, screen_height);
    show_title();
    if (!open_renderer()) {
        close_window();
        return false;
    }
    SDL_StartTextInput();

    // The board clears the screen once the mode has changed: show black at
    // once, and the real picture at the next pump.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    redraw_needed_ = true;
    return true;
}

// No logical size: the board lays the picture out itself, and mouse events
// keep their window coordinates, which it maps to board pixels through the
// same layout.
bool WindowBoard::open_renderer() {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        failure_reason_ = std::string("the window has no renderer: ") + SDL_GetError();
        return false;
    }
    const PictureArea area = shown_area();
    if (area.width > 0 && !make_texture(area)) {
        failure_reason_ = std::string("the window has no texture: ") + SDL_GetError();
        return false;
    }
    return true;
}

SDL_Texture* WindowBoard::create_streaming_texture(int width, int height) {
    return SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
}

// A texture of the picture's shown size, and the board column each of its
// columns shows.
bool WindowBoard::make_texture(const PictureArea& area) {
    drop_texture();
    texture_ = create_streaming_texture(area.width, area.height);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    texture_width_ = area.width;
    texture_height_ = area.height;
    column_of_.assign(static_cast<size_t>(area.width), 0);
    for (int column = 0; column < screen_width; ++column) {
        const int end = block_start(column + 1, area.width, screen_width);
        for (int x = block_start(column, area.width, screen_width); x < end; ++x)
            column_of_[static_cast<size_t>(x)] = static_cast<uint16_t>(column);
    }
    return true;
}

// The texture for the area, made anew when the size changed or it was
// lost. A texture that cannot be made is reported once and tried again
// at most every texture_retry_interval; the picture's return is reported too.
bool WindowBoard::texture_ready(const PictureArea& area) {
    if (texture_ != nullptr && texture_width_ == area.width && texture_height_ == area.height) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!trouble_.empty() && now < next_texture_attempt_) return false;
    if (!make_texture(area)) {
        next_texture_attempt_ = now + texture_retry_interval;
        if (trouble_.empty()) {
            trouble_ = "The window cannot show the picture (no " + std::to_string(area.width) + " x " +
                       std::to_string(area.height) + " texture: " + SDL_GetError() + "); it keeps trying.";
            report(trouble_);
        }
        return false;
    }
    if (!trouble_.empty()) {
        trouble_.clear();
        report("The window shows the picture again.");
    }
    return true;
}

void WindowBoard::drop_texture() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    texture_width_ = 0;
    texture_height_ = 0;
}

void WindowBoard::report(const std::string& notice) const {
    if (report_notice_) report_notice_(notice);
}

void WindowBoard::close_window() {
    if (window_ == nullptr) return;
    SDL_StopTextInput();
    drop_texture();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    trouble_.clear();
    window_ = nullptr;
    clear_pointer();
}

void WindowBoard::request_quit() {
    if (!in_graphics_mode() || window_ == nullptr) return;
    quit_requested_ = true;
    close_window();
}

PictureArea WindowBoard::shown_area() const {
    int width = 0, height = 0;
    if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return PictureArea{};
    return picture_area(width, height);
}

// Window coordinates are in the window's own units, which a high-density
// display may scale against the drawing area's pixels.
BoardPixel WindowBoard::pixel_under(int window_x, int window_y) const {
    int window_width = 0, window_height = 0, output_width = 0, output_height = 0;
    if (window_ == nullptr || renderer_ == nullptr) return BoardPixel{};
    SDL_GetWindowSize(window_, &window_width, &window_height);
    if (SDL_GetRendererOutputSize(renderer_, &output_width, &output_height) != 0) return BoardPixel{};
    long long x = window_x, y = window_y;
    if (window_width > 0 && window_width != output_width) x = x * output_width / window_width;
    if (window_height > 0 && window_height != output_height) y = y * output_height / window_height;
    return board_pixel_at(picture_area(output_width, output_height), static_cast<int>(x), static_cast<int>(y));
}

void WindowBoard::add_pointer_event(const PointerEvent& event) {
    last_pointer_event_ = std::chrono::steady_clock::now();
    if (event.kind == PointerEvent::Kind::move && !pointer_events_.empty() &&
        pointer_events_.back().kind == PointerEvent::Kind::move) {
        pointer_events_.back() = event;  // only where the pointer went matters
        return;
    }
    if (pointer_events_.size() >= max_queued_pointer_events) return;
    pointer_events_.push_back(event);
}

void WindowBoard::handle_pointer_event(const SDL_Event& event) {
    if (window_ == nullptr) return;
    const uint32_t window = SDL_GetWindowID(window_);
    PointerEvent pointer;
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (event.motion.windowID != window) return;
        pointer_pixel_ = pixel_under(event.motion.x, event.motion.y);
        pointer_inside_ = true;
        left_held_ = (event.motion.state & SDL_BUTTON_LMASK) != 0;
        pointer.kind = PointerEvent::Kind::move;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.windowID != window) return;
        pointer_pixel_ = pixel_under(event.button.x, event.button.y);
        pointer_inside_ = true;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (event.button.button == SDL_BUTTON_LEFT) {
            left_held_ = down;
            pointer.kind = down ? PointerEvent::Kind::left_press : PointerEvent::Kind::left_release;
            pointer.clicks = std::max<uint8_t>(1, event.button.clicks);
        } else if (event.button.button == SDL_BUTTON_RIGHT && down) {
            pointer.kind = PointerEvent::Kind::right_press;
        } else {
            return;
        }
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (event.wheel.windowID != window || event.wheel.y == 0) return;
        int turns = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        pointer.kind = turns > 0 ? PointerEvent::Kind::wheel_away : PointerEvent::Kind::wheel_toward;
        pointer.x = pointer_pixel_.x;
        pointer.y = pointer_pixel_.y;
        pointer.on_picture = pointer_inside_ && pointer_pixel_.on_picture;
        pointer.left_held = left_held_;
        // One event per turn; a fling of the wheel is not a reason to flood the queue.
        for (int turn = 0; turn < std::min(std::abs(turns), 8); ++turn) add_pointer_event(pointer);
        return;
    }
    case SDL_WINDOWEVENT:
        if (event.window.windowID != window || event.window.event != SDL_WINDOWEVENT_LEAVE) return;
        pointer_inside_ = false;
        // A drag goes on outside the window (the button keeps the pointer's
        // events coming); only a free pointer counts as gone.
        if (left_held_) return;
        pointer.kind = PointerEvent::Kind::gone;
        break;
    default: return;
    }
    pointer.x = pointer_pixel_.x;
    pointer.y = pointer_pixel_.y;
    pointer.on_picture = pointer_inside_ && pointer_pixel_.on_picture;
    pointer.left_held = left_held_;
    add_pointer_event(pointer);
}

bool WindowBoard::take_pointer_event(PointerEvent& event) {
    if (pointer_events_.empty()) return false;
    event = pointer_events_.front();
    pointer_events_.pop_front();
    return true;
}

void WindowBoard::forget_pointer_events() {
    if (video_started_ && std::this_thread::get_id() == owner_thread_) drain_events(nullptr);
    pointer_events_.clear();
}

int WindowBoard::pump_interval_milliseconds() const {
    const bool busy = window_ != nullptr &&
                      (left_held_ || std::chrono::steady_clock::now() - last_pointer_event_ < pointer_busy_time);
    return busy ? pointer_pump_interval : key_source_pump_milliseconds;
}

void WindowBoard::handle_event(const SDL_Event& event, std::deque<uint8_t>* codes) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: handle_pointer_event(event); break;
    case SDL_QUIT: request_quit(); break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: request_quit(); break;
        case SDL_WINDOWEVENT_LEAVE: handle_pointer_event(event); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: redraw_needed_ = true; break;
        default: break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET: redraw_needed_ = true; break;
    case SDL_RENDER_DEVICE_RESET:
        // The renderer lost its textures: the next frame makes a new one.
        drop_texture();
        redraw_needed_ = true;
        break;
    case SDL_TEXTINPUT:
        if (codes == nullptr || window_ == nullptr) break;
        // Printable ASCII only; the program's keys are single bytes.
        for (const char* text = event.text.text; *text != '\0'; ++text) {
            auto code = static_cast<uint8_t>(*text);
            if (code >= 0x20 && code < 0x7F) add_key(*codes, {code});
        }
        break;
    case SDL_KEYDOWN: {
        if (codes == nullptr || window_ == nullptr) break;
        SDL_Keycode key = event.key.keysym.sym;
        for (const PlainKey& plain : plain_keys)
            if (plain.key == key) add_key(*codes, {plain.code});
        for (const ExtendedKey& extended : extended_keys)
            if (extended.key == key) add_key(*codes, {key_extended, extended.scan_code});
        break;
    }
    default: break;
    }
}

void WindowBoard::drain_events(std::deque<uint8_t>* codes) {
    const BoardPixel pixel_before = pointer_pixel_;
    const bool inside_before = pointer_inside_;
    take_events(codes);
    // The readout follows the pointer once per pump, however far it moved.
    if (pointer_pixel_ != pixel_before || pointer_inside_ != inside_before) refresh_title();
}

void WindowBoard::take_events(std::deque<uint8_t>* codes) {
    SDL_PumpEvents();
    SDL_Event event;
    if (codes != nullptr) {
        while (SDL_PollEvent(&event) == 1) handle_event(event, codes);
        return;
    }
    // Without a queue to put them in, keyboard events stay in SDL's queue
    // for the next pump_keys; everything else is handled (or dropped) so the
    // queue cannot fill up with mouse motion during a long render.
    auto take = [&](Uint32 first, Uint32 last) {
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, first, last) == 1) handle_event(event, nullptr);
    };
    take(SDL_FIRSTEVENT, SDL_KEYDOWN - 1);
    take(SDL_MOUSEMOTION, SDL_LASTEVENT);
}

void WindowBoard::present_if_due() {
    if (window_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    const bool changed = change_count() != presented_change_ && now - last_frame_ >= frame_interval;
    // A picture that could not be shown is tried again when the retry is due.
    const bool retry = !trouble_.empty() && now >= next_texture_attempt_;
    if (changed || redraw_needed_ || retry) present();
}

// Draws the board into the texture at the shown size: each board row into
// the first texture row of its block through the palette and the column
// map, then copied into the block's other rows.
void WindowBoard::fill_texture() {
    for (int index = 0; index < 256; ++index) {
        const PaletteEntryLoad& entry = palette_entry(index);
        colours_[static_cast<size_t>(index)] = 0xFF000000u | static_cast<uint32_t>(entry.red) << 16 |
                                               static_cast<uint32_t>(entry.green) << 8 | entry.blue;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    auto texture_row = [&](int row) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(row) * pitch);
    };
    const size_t row_bytes = static_cast<size_t>(texture_width_) * sizeof(uint32_t);
    for (int row = 0; row < screen_height; ++row) {
        const int first = block_start(row, texture_height_, screen_height);
        const int end = block_start(row + 1, texture_height_, screen_height);
        if (first == end) continue;
        const uint8_t* source = screen().data() + static_cast<size_t>(row) * screen_width;
        uint32_t* target = texture_row(first);
        for (int x = 0; x < texture_width_; ++x) target[x] = colours_[source[column_of_[static_cast<size_t>(x)]]];
        for (int copy = first + 1; copy < end; ++copy) std::memcpy(texture_row(copy), target, row_bytes);
    }
    SDL_UnlockTexture(texture_);
}

void WindowBoard::present() {
    const PictureArea area = shown_area();
    const bool showing = area.width > 0 && area.height > 0 && texture_ready(area);
    if (showing) fill_texture();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (showing) {
        const SDL_Rect target{area.x, area.y, area.width, area.height};
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
    presented_change_ = change_count();
    last_frame_ = std::chrono::steady_clock::now();
    redraw_needed_ = false;
    ++frames_presented_;
}

void WindowBoard::pump() {
    if (!video_started_ || std::this_thread::get_id() != owner_thread_) return;
    drain_events(nullptr);
    present_if_due();
}

void WindowBoard::pump_keys(std::deque<uint8_t>& codes) {
    if (std::this_thread::get_id() != owner_thread_) return;
    if (video_started_) {
        drain_events(&codes);
        present_if_due();
    }
    // A closed window keeps asking to leave until the board is back in text
    // mode: an Esc on every other pump that finds the queue empty. Never on
    // two pumps in a row, so a loop that reads keys for as long as one is
    // waiting (the render after each row) still comes to an end.
    if (quit_requested_ && in_graphics_mode() && codes.empty()) {
        if (!quit_escape_given_) codes.push_back(key_escape);
        quit_escape_given_ = !quit_escape_given_;
    }
}

bool WindowBoard::read_shown_pixels(std::vector<uint32_t>& argb, int& width, int& height) {
    if (renderer_ == nullptr) return false;
    const PictureArea area = shown_area();
    width = area.width;
    height = area.height;
    if (width <= 0 || height <= 0) return false;
    argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const SDL_Rect picture{area.x, area.y, area.width, area.height};
    return SDL_RenderReadPixels(renderer_, &picture, SDL_PIXELFORMAT_ARGB8888, argb.data(),
                                width * static_cast<int>(sizeof(uint32_t))) == 0;
}

bool window_display_available(std::string* why_not) {
    if (!start_video(why_not)) return false;
    bool available = SDL_GetNumVideoDisplays() > 0;
    if (!available && why_not != nullptr) *why_not = "SDL video found no display";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return available;
}

std::unique_ptr<WindowBoard> make_window_board(std::string* why_not, uint32_t memory_capacity) {
    if (!window_display_available(why_not)) return nullptr;
    return std::make_unique<WindowBoard>(memory_capacity);
}

}  // namespace orv

// The window module's entry point (board/window_loader.h), the one symbol
// the module shows: a board for a program of the same version.
extern "C" __attribute__((visibility("default"))) bool orvantis_open_window_board(const char* program_version,
                                                                                  orv::LoadedWindowBoard* loaded,
                                                                                  std::string* why_not) {
    if (program_version == nullptr || std::strcmp(program_version, ORVANTIS_VERSION) != 0) {
        *why_not = std::string("the window module belongs to Orvantis ") + ORVANTIS_VERSION + ", not to " +
                   (program_version != nullptr ? program_version : "this program");
        return false;
    }
    std::unique_ptr<orv::WindowBoard> board = orv::make_window_board(why_not);
    if (board == nullptr) return false;
    loaded->keys = board.get();
    loaded->board = std::move(board);
    return true;
}
