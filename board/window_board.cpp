#include "board/window_board.h"

#include <SDL.h>
#if ORVANTIS_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>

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

bool environment_has(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Sets the hints that must be in place before SDL video starts, then starts it.
bool start_video(std::string* why_not) {
    // Unless a video driver is named in SDL_VIDEODRIVER, only a desktop
    // session counts: SDL would otherwise fall back to its invisible
    // offscreen driver, or take over the console through KMS/DRM.
    if (!environment_has("SDL_VIDEODRIVER")) {
        std::string drivers;
        if (environment_has("DISPLAY")) drivers = "x11";
        if (environment_has("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
        if (drivers.empty()) {
            if (why_not != nullptr) *why_not = "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    // The program installs its own handlers for SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Nearest sampling: pixels scale as whole blocks.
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
    if (title_detail_.empty()) return program_title;
    return std::string(program_title) + title_separator + title_detail_;
}

void WindowBoard::set_title_detail(std::string detail) {
    title_detail_ = std::move(detail);
    if (window_ != nullptr) show_title();
}

void WindowBoard::show_title() {
    const std::string text = title();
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

bool WindowBoard::open_window() {
    if (window_ != nullptr) return true;
    // Keys and close requests left over from an earlier window are stale.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        scale = std::max(1, std::min(usable.w / screen_width, usable.h / screen_height));
    window_ = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width * scale,
                               screen_height * scale, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        failure_reason_ = std::string("the window could not be opened: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, screen_width, screen_height);
    show_title();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        failure_reason_ = std::string("the window has no renderer: ") + SDL_GetError();
        close_window();
        return false;
    }
    SDL_RenderSetLogicalSize(renderer_, screen_width, screen_height);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    if (!create_texture()) {
        failure_reason_ = std::string("the window has no texture: ") + SDL_GetError();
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

bool WindowBoard::create_texture() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                 screen_height);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return true;
}

void WindowBoard::close_window() {
    if (window_ == nullptr) return;
    SDL_StopTextInput();
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void WindowBoard::request_quit() {
    if (!in_graphics_mode() || window_ == nullptr) return;
    quit_requested_ = true;
    close_window();
}

void WindowBoard::handle_event(const SDL_Event& event, std::deque<uint8_t>* codes) {
    switch (event.type) {
    case SDL_QUIT: request_quit(); break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: request_quit(); break;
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
        // The renderer lost its textures.
        if (renderer_ != nullptr) create_texture();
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
    auto now = std::chrono::steady_clock::now();
    bool changed = change_count() != presented_change_ && now - last_frame_ >= frame_interval;
    if (changed || redraw_needed_) present();
}

void WindowBoard::present() {
    for (int index = 0; index < 256; ++index) {
        const PaletteEntryLoad& entry = palette_entry(index);
        colours_[static_cast<size_t>(index)] = 0xFF000000u | static_cast<uint32_t>(entry.red) << 16 |
                                               static_cast<uint32_t>(entry.green) << 8 | entry.blue;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        const uint8_t* source = screen().data();
        for (int row = 0; row < screen_height; ++row) {
            auto* target =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(row) * pitch);
            for (int column = 0; column < screen_width; ++column) target[column] = colours_[*source++];
        }
        SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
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
    SDL_Rect viewport;
    float scale_x = 1, scale_y = 1;
    SDL_RenderGetViewport(renderer_, &viewport);
    SDL_RenderGetScale(renderer_, &scale_x, &scale_y);
    width = static_cast<int>(static_cast<float>(viewport.w) * scale_x + 0.5f);
    height = static_cast<int>(static_cast<float>(viewport.h) * scale_y + 0.5f);
    if (width <= 0 || height <= 0) return false;
    argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(),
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
