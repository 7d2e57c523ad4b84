// The window board in-process on SDL's dummy video driver with the software
// renderer: what the window shows, its life with the video mode, and the keys.
#include "board/window_board.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

// A window board whose next textures can be made to fail, as after a
// render-device reset on a display that has none to give.
class TestedWindowBoard : public WindowBoard {
public:
    // How many of the next create_streaming_texture() calls fail. Each failing call takes one off,
    // so a test can read it back to see how many attempts the board has made. At 0 the real
    // textures are made again.
    int textures_to_fail = 0;

protected:
    SDL_Texture* create_streaming_texture(int width, int height) override {
        if (textures_to_fail == 0) return WindowBoard::create_streaming_texture(width, height);
        --textures_to_fail;
        // The message is left where SDL leaves its own, because the tests look for these words in
        // failure_reason() and in the notices.
        SDL_SetError("no texture today");
        return nullptr;
    }
};

// Each test gets its own board, already in graphics mode. The push helpers only put events into
// SDL's queue; nothing reaches the board until a test pumps, so the order is push, pump, then
// look.
class WindowBoardTest : public ::testing::Test {
protected:
    // The drivers are chosen before the first board exists, since SDL reads these variables when
    // its video part starts. The last argument replaces values already set in the environment, so
    // the tests don't open a real window.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }

    void SetUp() override {
        // A result of 0 means that no window could be opened. The skip leaves SetUp() and the test
        // body does not run, so a machine without the dummy driver gives no failures.
        if (board_.set_videomode(graphics_mode, graphics_style) == 0)
            GTEST_SKIP() << "no dummy SDL display: " << board_.failure_reason();
        ASSERT_TRUE(board_.active());
    }

    // Lets the frame interval pass and pumps, so that any change is presented.
    void show() {
        // Waiting for only part of the interval could let the pump pass without presenting; the
        // few extra milliseconds keep it clear of the edge.
        std::this_thread::sleep_for(WindowBoard::frame_interval + std::chrono::milliseconds(4));
        board_.pump();
    }

    // The colour the window should show at (x, y): the board's pixel through its palette.
    uint32_t expected_colour(int x, int y) const {
        // The result is opaque alpha, then red, green and blue from the high byte down: an entry
        // of 0, 128, 255 gives 0xFF0080FF. The last value of a palette load plays no part in it.
        const PaletteEntryLoad& entry = board_.palette_entry(board_.pixel(x, y));
        return 0xFF000000u | static_cast<uint32_t>(entry.red) << 16 | static_cast<uint32_t>(entry.green) << 8 |
               entry.blue;
    }

    // Compares every output pixel of the picture with the board pixel that
    // the layout puts there, at any size.
    void expect_window_shows_board() {
        // The assertions below return from this helper only, so a test goes on after one of them
        // fails.
        std::vector<uint32_t> shown;
        int width = 0, height = 0;
        ASSERT_TRUE(board_.read_shown_pixels(shown, width, height)) << SDL_GetError();
        const PictureArea area = board_.shown_area();
        ASSERT_EQ(width, area.width);
        ASSERT_EQ(height, area.height);
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The pixels read back start at the picture's corner, but the layout works in
                // window coordinates, so the area's offset is added here and left out of the index
                // below.
                const BoardPixel pixel = board_pixel_at(area, area.x + x, area.y + y);
                const uint32_t actual =
                    shown[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                // Each mismatch is counted, but only the first five are described; a picture that
                // is wrong throughout would otherwise print a message for each of its pixels.
                if (actual != expected_colour(pixel.x, pixel.y) && ++mismatches <= 5)
                    ADD_FAILURE() << "at (" << x << ", " << y << ") the window shows " << std::hex << actual
                                  << " instead of board pixel (" << std::dec << pixel.x << ", " << pixel.y << ")";
            }
        EXPECT_EQ(mismatches, 0) << "in a " << width << " x " << height << " picture";
    }

    // The event is taken by value so that the time can be stamped on it here. SDL answers 1 only
    // when the event was queued; 0 means that a filter dropped it.
    void push(SDL_Event event) {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void push_text(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = board_.window_id();
        // The event starts out zeroed and the last byte is never written, so the text stays
        // terminated even when it is cut to fit.
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        push(event);
    }
    // Only the key press is sent, with no text event beside it as a real keyboard would give for a
    // printable key. Tests that want a character use push_text().
    void push_key(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = board_.window_id();
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        push(event);
    }
    void push_window_close() {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = board_.window_id();
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        push(event);
    }

    // A window point inside board pixel (x, y) as the window shows it now:
    // the last column and the first row of its block.
    SDL_Point window_point(int x, int y) const {
        // The layout is read anew at each call, so points must be computed after a resize, not
        // before. In a 1280 x 960 picture, board pixel (10, 20) covers columns 20 and 21 and rows
        // 40 and 41, and this gives (21, 40). Taking opposite edges for the two axes exposes
        // rounding in either direction.
        PictureArea area = board_.shown_area();
        return SDL_Point{area.x + block_start(x + 1, area.width, screen_width) - 1,
                         area.y + block_start(y, area.height, screen_height)};
    }
    // The mask names the buttons held during the motion; with SDL_BUTTON_LMASK the motion is a
    // drag, and the board's event has left_held set.
    void push_motion(SDL_Point at, Uint32 buttons = 0) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = board_.window_id();
        event.motion.x = at.x;
        event.motion.y = at.y;
        event.motion.state = buttons;
        push(event);
    }
    void push_button(bool down, Uint8 button, SDL_Point at, Uint8 clicks = 1) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = board_.window_id();
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = clicks;
        event.button.x = at.x;
        event.button.y = at.y;
        push(event);
    }
    // SDL counts turns away from the user as positive, and a flipped wheel reverses that. No
    // position is given, so the board has to use the last place where it saw the pointer.
    void push_wheel(int turns, bool flipped = false) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = board_.window_id();
        event.wheel.y = turns;
        event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        push(event);
    }
    void push_leave() {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = board_.window_id();
        event.window.event = SDL_WINDOWEVENT_LEAVE;
        push(event);
    }
    // Empties the board's pointer queue in order. It does not pump, so the tests pump first.
    std::vector<PointerEvent> take_pointer_events() {
        std::vector<PointerEvent> events;
        PointerEvent event;
        while (board_.take_pointer_event(event)) events.push_back(event);
        return events;
    }
    static PointerEvent pointer(PointerEvent::Kind kind, int16_t x, int16_t y, bool on_picture, bool left_held,
                                uint8_t clicks = 1) {
        PointerEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        event.on_picture = on_picture;
        event.left_held = left_held;
        event.clicks = clicks;
        return event;
    }

    // Starts from an empty queue each time, so the result holds only what this pump added. That
    // matters after the window was closed, when an Esc is added only to an empty queue.
    std::deque<uint8_t> pump_keys() {
        std::deque<uint8_t> codes;
        board_.pump_keys(codes);
        return codes;
    }

    // Built after SetUpTestSuite() has set the drivers and destroyed after each test, so no
    // window, palette or queue carries over from one test to the next.
    TestedWindowBoard board_;
};

TEST_F(WindowBoardTest, ShowsThePixelsThroughThePalette) {
    board_.board_set_palette_entry(1, 255, 0, 0, 0);
    board_.board_set_palette_entry(2, 0, 128, 255, 128);
    board_.board_set_palette_entry(254, 255, 255, 255, 255);
    board_.board_set_color(1);
    // The corners are given in reverse order; the rectangle still covers both, as the check of
    // (20, 30) below relies on.
    board_.board_fill_rect(100, 50, 20, 30);
    board_.board_set_color(2);
    board_.board_draw_point(0, 0);
    // The two points and the ends of the diagonal below reach all four corners of the board, where
    // a wrong row length or size would show first.
    board_.board_draw_point(639, 479);
    board_.board_set_color(254);
    board_.board_draw_line(0, 479, 639, 0);
    show();
    expect_window_shows_board();
    // A literal value checks expected_colour() itself, which the comparison of the whole window
    // takes for granted.
    EXPECT_EQ(expected_colour(639, 479), 0xFF0080FFu);

    // A palette load alone recolours what is shown.
    board_.board_set_palette_entry(1, 0, 255, 0, 255);
    // Entry 0 is the untouched background. Nothing was drawn at (400, 400): the rectangle ends at
    // column 100 and the diagonal passes that column near row 179. So 10, 20, 30 must show there
    // as 0A, 14, 1E.
    board_.board_set_palette_entry(0, 10, 20, 30, 20);
    show();
    expect_window_shows_board();
    EXPECT_EQ(expected_colour(20, 30), 0xFF00FF00u);
    EXPECT_EQ(expected_colour(400, 400), 0xFF0A141Eu);
}

TEST_F(WindowBoardTest, PresentsOnlyWhenSomethingChanged) {
    // The first round presents whatever opening the window left to show, so that the count taken
    // next is a settled one.
    show();
    uint64_t frames = board_.frames_presented();
    show();
    EXPECT_EQ(board_.frames_presented(), frames) << "nothing changed, yet a frame was presented";
    board_.board_set_color(7);
    board_.board_draw_point(5, 5);
    show();
    EXPECT_EQ(board_.frames_presented(), frames + 1);
}

TEST_F(WindowBoardTest, TextModeClosesTheWindowAndGraphicsModeReopensIt) {
    int width = 0, height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(board_.window_id()), &width, &height);
    // The window opens at a whole multiple of the board's width and in its proportions. The ratio
    // is compared by cross-multiplying, which avoids rounding: for 1280 x 960, 960 * 640 equals
    // 1280 * 480.
    EXPECT_EQ(width % screen_width, 0);
    EXPECT_EQ(height * screen_width, width * screen_height);

    ASSERT_EQ(board_.set_videomode(text_mode, text_style), 1);
    EXPECT_FALSE(board_.active());
    EXPECT_EQ(board_.window_id(), 0u);
    board_.pump();  // with no window, pumping does nothing harmful
    EXPECT_TRUE(pump_keys().empty());

    ASSERT_EQ(board_.set_videomode(graphics_mode, graphics_style), 1);
    EXPECT_TRUE(board_.active());
    // Drawing after the reopening shows that the new window follows the board, and is not just an
    // empty frame.
    board_.board_set_palette_entry(3, 1, 2, 3, 2);
    board_.board_set_color(3);
    board_.board_fill_rect(10, 10, 0, 0);
    show();
    expect_window_shows_board();
}

TEST_F(WindowBoardTest, TitleCarriesTheDetail) {
    EXPECT_STREQ(SDL_GetWindowTitle(SDL_GetWindowFromID(board_.window_id())), "Orvantis");
    board_.set_title_detail("spiral");
    // The three escaped bytes are a single dash in UTF-8, the encoding SDL expects for titles.
    EXPECT_STREQ(SDL_GetWindowTitle(SDL_GetWindowFromID(board_.window_id())), "Orvantis \xE2\x80\x94 spiral");
}

TEST_F(WindowBoardTest, KeysArriveAsTheirCodes) {
    struct TextCase {
        const char* text;
        std::deque<uint8_t> codes;
    };
    const TextCase text_cases[] = {
        {"P", {'P'}}, {"7", {'7'}}, {" ", {' '}}, {"ab", {'a', 'b'}}, {"\xC3\xA9", {}},  // not ASCII: dropped
    };
    // One pump for each case keeps the codes of one text from running into those of the next.
    for (const TextCase& text_case : text_cases) {
        push_text(text_case.text);
        EXPECT_EQ(pump_keys(), text_case.codes) << "text " << text_case.text;
    }

    struct KeyCase {
        SDL_Keycode key;
        std::deque<uint8_t> codes;
    };
    // Keys with a control character give one code. Cursor, editing and function keys give a 0 and
    // then a second code, so a reader that takes a 0 must take one more: Up arrives as 0, 0x48.
    const KeyCase key_cases[] = {
        {SDLK_ESCAPE, {27}},
        {SDLK_RETURN, {13}},
        {SDLK_KP_ENTER, {13}},
        {SDLK_BACKSPACE, {8}},
        {SDLK_TAB, {9}},
        {SDLK_UP, {0, 0x48}},
        {SDLK_DOWN, {0, 0x50}},
        {SDLK_LEFT, {0, 0x4B}},
        {SDLK_RIGHT, {0, 0x4D}},
        {SDLK_HOME, {0, 0x47}},
        {SDLK_END, {0, 0x4F}},
        {SDLK_PAGEUP, {0, 0x49}},
        {SDLK_PAGEDOWN, {0, 0x51}},
        {SDLK_INSERT, {0, 0x52}},
        {SDLK_DELETE, {0, 0x53}},
        {SDLK_F1, {0, 0x3B}},
        {SDLK_F10, {0, 0x44}},
        {SDLK_a, {}},  // printable keys arrive through text input only
        {SDLK_LSHIFT, {}},
    };
    for (const KeyCase& key_case : key_cases) {
        push_key(key_case.key);
        EXPECT_EQ(pump_keys(), key_case.codes) << "key " << SDL_GetKeyName(key_case.key);
    }
}

TEST_F(WindowBoardTest, KeysSurviveAPumpWithoutAQueue) {
    push_text("g");
    push_key(SDLK_F1);
    board_.pump();  // the render loop's pump must not swallow keys
    // Both keys come out in the order they were pressed, with the two codes of F1 still side by
    // side.
    EXPECT_EQ(pump_keys(), (std::deque<uint8_t>{'g', 0, 0x3B}));
}

TEST_F(WindowBoardTest, TheQueueIsBounded) {
    // More texts than the queue may hold, all waiting for a single pump; the surplus is dropped
    // and not kept for later.
    for (int i = 0; i < 100; ++i) push_text("x");
    std::deque<uint8_t> codes;
    board_.pump_keys(codes);
    EXPECT_EQ(codes.size(), WindowBoard::max_queued_codes);

    // An extended key never goes in half.
    codes.pop_back();
    // One place is free but this key needs two. A lone 0 would make the reader take the next key's
    // code as its second half, so the whole key is dropped and the last code stays 'x'.
    push_key(SDLK_UP);
    board_.pump_keys(codes);
    EXPECT_EQ(codes.size(), WindowBoard::max_queued_codes - 1);
    EXPECT_EQ(codes.back(), 'x');
}

TEST_F(WindowBoardTest, ClosingTheWindowSendsEscWhileInGraphicsMode) {
    // Both rounds use the same board, so the second one also shows that a reopened window can be
    // closed again.
    for (bool through_quit_event : {false, true}) {
        SCOPED_TRACE(through_quit_event ? "SDL_QUIT" : "SDL_WINDOWEVENT_CLOSE");
        if (through_quit_event) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            push(quit);
        } else {
            push_window_close();
        }
        board_.pump();  // the close takes effect at any pump
        // The window is gone at once although the program has not left graphics mode; it learns of
        // the close from the flag or from the Esc codes below.
        EXPECT_TRUE(board_.quit_requested());
        EXPECT_FALSE(board_.active());

        std::deque<uint8_t> codes;
        board_.pump_keys(codes);
        EXPECT_EQ(codes, std::deque<uint8_t>{27});
        board_.pump_keys(codes);
        EXPECT_EQ(codes.size(), 1u) << "an Esc is added only when the queue is empty";
        // A loop that reads for as long as a key waits must come to an end:
        // right after an Esc was taken, the next empty pump adds none.
        codes.clear();
        board_.pump_keys(codes);
        EXPECT_TRUE(codes.empty());
        // The pause lasts for one pump only. A program that ignored the first Esc and asks again
        // later still gets another.
        board_.pump_keys(codes);
        EXPECT_EQ(codes, std::deque<uint8_t>{27});

        // Leaving graphics mode is what the Esc was asking for, so it withdraws the request and no
        // further Esc is made.
        ASSERT_EQ(board_.set_videomode(text_mode, text_style), 1);
        EXPECT_FALSE(board_.quit_requested());
        EXPECT_TRUE(pump_keys().empty());

        // A new session starts clean.
        ASSERT_EQ(board_.set_videomode(graphics_mode, graphics_style), 1);
        EXPECT_TRUE(board_.active());
        EXPECT_FALSE(board_.quit_requested());
        EXPECT_TRUE(pump_keys().empty());
    }
}

TEST_F(WindowBoardTest, MouseEventsArriveAtTheirBoardPixelsAndGiveNoKeyCodes) {
    using Kind = PointerEvent::Kind;
    EXPECT_TRUE(board_.has_pointer());
    push_motion(window_point(10, 20));
    push_button(true, SDL_BUTTON_LEFT, window_point(10, 20));
    // The button mask makes this a drag, which is why the expected move has left_held set.
    push_motion(window_point(12, 25), SDL_BUTTON_LMASK);
    push_button(false, SDL_BUTTON_LEFT, window_point(12, 25));
    push_button(true, SDL_BUTTON_LEFT, window_point(12, 25), 2);
    push_button(false, SDL_BUTTON_LEFT, window_point(12, 25), 2);
    push_button(true, SDL_BUTTON_MIDDLE, window_point(639, 479));  // means nothing
    push_button(true, SDL_BUTTON_RIGHT, window_point(639, 479));
    // The release of the right button gives no event of its own; only the left button reports both
    // ends of a click.
    push_button(false, SDL_BUTTON_RIGHT, window_point(639, 479));
    push_wheel(1);
    // Two turns in one SDL event become two wheel events, so the reader needs no count.
    push_wheel(-2);
    push_wheel(-1, true);  // a flipped wheel turned "down" is a turn away
    // The last position is kept, but on_picture turns false, so a reader must look at that flag
    // before using the coordinates.
    push_leave();
    // pump_keys() collects pointer events as well as keys, so no separate pump() is needed before
    // they are taken.
    EXPECT_TRUE(pump_keys().empty());
    const std::vector<PointerEvent> expected = {
        pointer(Kind::move, 10, 20, true, false),
        pointer(Kind::left_press, 10, 20, true, true),
        pointer(Kind::move, 12, 25, true, true),
        pointer(Kind::left_release, 12, 25, true, false),
        pointer(Kind::left_press, 12, 25, true, true, 2),
        pointer(Kind::left_release, 12, 25, true, false, 2),
        pointer(Kind::right_press, 639, 479, true, false),
        pointer(Kind::wheel_away, 639, 479, true, false),
        pointer(Kind::wheel_toward, 639, 479, true, false),
        pointer(Kind::wheel_toward, 639, 479, true, false),
        pointer(Kind::wheel_away, 639, 479, true, false),
        pointer(Kind::gone, 639, 479, false, false),
    };
    // Thirteen SDL events give twelve here: the middle press and the right release give none, and
    // the double wheel turn gives two.
    EXPECT_EQ(take_pointer_events(), expected);
}

TEST_F(WindowBoardTest, MotionIsMergedSoAPumpNeverLeavesABacklog) {
    // These fifty motions become one, at the last position. The press that follows ends the run,
    // so the click is not moved along by later motion.
    for (int x = 0; x < 50; ++x) push_motion(window_point(x, 7));
    push_button(true, SDL_BUTTON_LEFT, window_point(49, 7));
    for (int x = 50; x < 300; ++x) push_motion(window_point(x, 8), SDL_BUTTON_LMASK);
    push_button(false, SDL_BUTTON_LEFT, window_point(299, 8));
    board_.pump();  // the render's pump takes pointer events too
    std::vector<PointerEvent> events = take_pointer_events();
    // A move, the press, a move and the release: 302 SDL events have become four.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].x, 49);
    EXPECT_EQ(events[2].kind, PointerEvent::Kind::move);
    EXPECT_EQ(events[2].x, 299);
    EXPECT_TRUE(events[2].left_held);

    // Clicks beyond the bound are dropped; forgetting drops all.
    for (int i = 0; i < 100; ++i) push_button(true, SDL_BUTTON_RIGHT, window_point(1, 1));
    board_.pump();
    // Presses are not merged as motions are, since each one means something, so the queue needs a
    // bound of its own.
    EXPECT_EQ(take_pointer_events().size(), WindowBoard::max_queued_pointer_events);
    push_button(true, SDL_BUTTON_RIGHT, window_point(1, 1));
    board_.forget_pointer_events();
    EXPECT_TRUE(take_pointer_events().empty());
}

// At every size the picture fills the window at 4:3, and a click lands on
// the board pixel the window shows under the pointer: the colour read back
// at the click is that pixel's, at block edges and in the border too.
TEST_F(WindowBoardTest, FillsTheWindowAtEverySizeAndClicksLandOnThePixelShown) {
    int minimum_width = 0, minimum_height = 0;
    SDL_Window* window = SDL_GetWindowFromID(board_.window_id());
    SDL_GetWindowMinimumSize(window, &minimum_width, &minimum_height);
    // The smallest window has one window pixel for each board pixel; below that some board pixels
    // could not be shown or clicked.
    EXPECT_EQ(minimum_width, screen_width);
    EXPECT_EQ(minimum_height, screen_height);
    // Neighbours differ everywhere, so a block off by one shows.
    for (uint32_t index = 0; index < 256; ++index)
        board_.board_set_palette_entry(index, static_cast<uint8_t>(index), static_cast<uint8_t>(index * 7),
                                       static_cast<uint8_t>(255 - index), 0);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            // Neighbours in a row differ by 3 in their index and those in a column by 17, and red
            // equals the index, so no two adjacent pixels share a colour. At (320, 240) the sum is
            // 5040, which gives index 176.
            board_.board_set_color(static_cast<uint32_t>(x * 3 + y * 17) % 256);
            board_.board_draw_point(static_cast<int16_t>(x), static_cast<int16_t>(y));
        }

    struct SizeCase {
        int width, height;
        PictureArea expected;
    };
    // The tighter direction sets the scale, the other is rounded down, and the rest is split into
    // borders. For 1500 x 1000 the height allows 1000 * 640 / 480 = 1333 columns, and 167 spare
    // ones leave 83 on the left. For 641 x 1100 the width allows 641 * 480 / 640 = 480 rows, with
    // 310 above.
    const SizeCase sizes[] = {
        {1280, 960, {0, 0, 1280, 960}},     // a whole multiple: 2 x 2 blocks
        {1500, 1000, {83, 0, 1333, 1000}},  // in between: scaled, not left at 2x
        {1000, 800, {0, 25, 1000, 750}},    // in between 1x and 2x
        {2000, 960, {360, 0, 1280, 960}},   // wide
        {641, 1100, {0, 310, 641, 480}},    // tall, one column over 1x
        {640, 480, {0, 0, 640, 480}},
    };
    for (const SizeCase& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        SDL_SetWindowSize(window, size.width, size.height);
        // The board takes up the new size while pumping, so the layout is checked only after this.
        board_.pump();
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        ASSERT_EQ(width, size.width) << "the dummy driver did not resize the window";
        ASSERT_EQ(board_.shown_area(), size.expected);
        show();
        expect_window_shows_board();

        std::vector<uint32_t> shown;
        // From here on width and height are those of the picture, not of the window: 1333 and not
        // 1500 in the second case. The index below depends on that.
        ASSERT_TRUE(board_.read_shown_pixels(shown, width, height));
        const PictureArea area = size.expected;
        // Opposite corners, two points on either side of a block edge, and one at odd fractions of
        // the picture, where a rounding that differs between drawing and clicking would show.
        const SDL_Point points[] = {
            {area.x, area.y},
            {area.x + area.width - 1, area.y + area.height - 1},
            window_point(320, 240),
            {window_point(320, 240).x + 1, window_point(320, 240).y - 1},  // the next block, the row above
            {area.x + area.width / 3, area.y + area.height * 5 / 7},
        };
        for (const SDL_Point& point : points) push_button(true, SDL_BUTTON_LEFT, point);
        // With a border of 83 columns this is column 82. Where the picture starts at column 0 it
        // is -1, which must count as outside just the same.
        push_button(true, SDL_BUTTON_LEFT, SDL_Point{area.x - 1, area.y});  // the border, where there is one
        board_.pump();
        std::vector<PointerEvent> events = take_pointer_events();
        ASSERT_EQ(events.size(), std::size(points) + 1);
        for (size_t i = 0; i < std::size(points); ++i) {
            // Window coordinates are turned back into an index from the picture's corner, the
            // reverse of what expect_window_shows_board() does.
            const size_t at = static_cast<size_t>(points[i].y - area.y) * static_cast<size_t>(width) +
                              static_cast<size_t>(points[i].x - area.x);
            ASSERT_TRUE(events[i].on_picture) << "point " << i;
            EXPECT_EQ(shown[at], expected_colour(events[i].x, events[i].y))
                << "point " << i << " maps to (" << events[i].x << ", " << events[i].y << ")";
        }
        EXPECT_EQ(events.back().on_picture, false);
        EXPECT_EQ(events.back().x, -1);
        board_.forget_pointer_events();
    }
}

// A texture that cannot be made after the render device was reset is
// reported once, in words the program can show, and tried again until the
// picture is back, which is reported too.
TEST_F(WindowBoardTest, ATextureLostInADeviceResetIsReportedAndTriedAgain) {
    std::vector<std::string> notices;
    board_.set_notice_reporter([&notices](const std::string& notice) { notices.push_back(notice); });
    board_.board_set_palette_entry(9, 250, 40, 10, 100);
    board_.board_set_color(9);
    board_.board_fill_rect(200, 100, 50, 60);
    show();
    expect_window_shows_board();

    // One failure is for the attempt at the reset and one for the first retry, so the second retry
    // succeeds.
    board_.textures_to_fail = 2;
    SDL_Event reset{};
    // SDL sends this when the textures are lost and must be made anew; here it is pushed by hand,
    // as nothing else would cause it.
    reset.type = SDL_RENDER_DEVICE_RESET;
    push(reset);
    board_.pump();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("cannot show the picture"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("no texture today"), std::string::npos) << notices[0];
    EXPECT_EQ(board_.trouble(), notices[0]);
    EXPECT_EQ(board_.textures_to_fail, 1) << "tried once";
    // A pump right after the failure must leave the count alone, or a display in trouble would be
    // asked for a texture at every pump.
    board_.pump();
    EXPECT_EQ(board_.textures_to_fail, 1) << "tried again before the retry interval";

    // The first round uses up the last failure, and the second makes the texture and reports it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::this_thread::sleep_for(WindowBoard::texture_retry_interval + std::chrono::milliseconds(5));
        board_.pump();
    }
    EXPECT_EQ(board_.textures_to_fail, 0);
    ASSERT_EQ(notices.size(), 2u) << "the second failure is not told again";
    EXPECT_EQ(notices[1], "The window shows the picture again.");
    EXPECT_TRUE(board_.trouble().empty());
    // Nothing was drawn since the reset, so the new texture must have been filled from the board's
    // own pixels.
    expect_window_shows_board();
}

TEST_F(WindowBoardTest, AWindowWithoutATextureDoesNotOpen) {
    // The window from SetUp() has its texture already; it is closed first so that the next change
    // of mode has to ask for one.
    ASSERT_EQ(board_.set_videomode(text_mode, text_style), 1);
    board_.textures_to_fail = 1;
    EXPECT_EQ(board_.set_videomode(graphics_mode, graphics_style), 0);
    EXPECT_NE(board_.failure_reason().find("no texture today"), std::string::npos) << board_.failure_reason();
    EXPECT_FALSE(board_.active());
    // The failed opening leaves nothing behind that would stop a later one; the single failure is
    // used up, so the same call now works.
    ASSERT_EQ(board_.set_videomode(graphics_mode, graphics_style), 1);
    EXPECT_TRUE(board_.active());
}

TEST_F(WindowBoardTest, TitleShowsTheReadoutWhileThePointerIsOverThePicture) {
    board_.set_title_detail("spiral");
    board_.set_pointer_readout([](int16_t x, int16_t y) { return std::to_string(x) + "," + std::to_string(y); });
    // Asks SDL for the title each time, so the checks see what the window carries and not just
    // what the board remembers.
    auto shown_title = [this] { return std::string(SDL_GetWindowTitle(SDL_GetWindowFromID(board_.window_id()))); };
    EXPECT_EQ(shown_title(), "Orvantis \xE2\x80\x94 spiral");
    push_motion(window_point(5, 6));
    board_.pump();
    // The readout is given the board pixel, not the window point, and comes after the detail.
    EXPECT_EQ(shown_title(), "Orvantis \xE2\x80\x94 spiral \xE2\x80\x94 5,6");
    push_leave();
    board_.pump();
    EXPECT_EQ(shown_title(), "Orvantis \xE2\x80\x94 spiral");
    push_motion(window_point(639, 0));
    board_.pump();
    EXPECT_EQ(board_.title(), "Orvantis \xE2\x80\x94 spiral \xE2\x80\x94 639,0");
    // The pointer is still over the picture and no pump follows, so removing the readout must
    // change the title by itself.
    board_.set_pointer_readout(nullptr);
    EXPECT_EQ(shown_title(), "Orvantis \xE2\x80\x94 spiral");
}

TEST_F(WindowBoardTest, BusyPointerAsksForQuickPumps) {
    // With no pointer activity the interval is the ordinary one for key sources; a single motion
    // switches it to the pointer's own.
    EXPECT_EQ(board_.pump_interval_milliseconds(), key_source_pump_milliseconds);
    push_motion(window_point(1, 1));
    board_.pump();
    EXPECT_EQ(board_.pump_interval_milliseconds(), WindowBoard::pointer_pump_interval);
}

TEST_F(WindowBoardTest, PumpingFromAnotherThreadDoesNothing) {
    push_text("q");
    // The thread is joined at once, so the two threads never use the board at the same time; only
    // the caller's identity is tested. SDL wants its events handled on the thread that set up the
    // video.
    std::thread([this] {
        std::deque<uint8_t> codes;
        board_.pump_keys(codes);
        EXPECT_TRUE(codes.empty());
        board_.pump();
    }).join();
    // The key is still there for the owning thread, so the pumps on the other thread did not take
    // it and lose it.
    EXPECT_EQ(pump_keys(), std::deque<uint8_t>{'q'});
}

}  // namespace
}  // namespace orv
