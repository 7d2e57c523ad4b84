// Colour cycling with a driven clock: the board's palette after so many
// ticks, what Enter keeps and Esc puts back, the keys and the wheel, and
// that only palette entries 1 to 249 are ever loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scripted_console.h"
#include "console/stream_console.h"
#include "palette/cycle.h"
#include "support/colour_cycling.h"
#include "support/counting_console.h"
#include "support/recording_board.h"

namespace orv {
namespace {

using test::CountingConsole;
using test::DrivenClock;
using test::rotated_default;

class CycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_ = std::make_unique<ScriptedConsole>();
        board_.set_videomode(graphics_mode, graphics_style);
        palette_ = default_palette();
        for (int i = 0; i < 255; ++i) load_entry(board_, i, palette_[static_cast<size_t>(i)]);
        for (int16_t x = 0; x < 640; x += 3) {
            board_.board_set_color(static_cast<uint32_t>(x % 256));
            board_.board_draw_point(x, 240);
        }
        picture_ = board_.screen();
        board_.clear_calls();
    }

    // Keys typed at the given times of the clock.
    void type_at(int64_t milliseconds, std::string codes) {
        console_->when([this, milliseconds] { return clock_.now >= milliseconds; }, std::move(codes));
    }

    bool cycle() { return cycle_colours(board_, *console_, palette_, settings_, clock_); }

    Rgb shown(int entry) const {
        const PaletteEntryLoad& load = board_.palette_entry(entry);
        return Rgb{load.red, load.green, load.blue};
    }

    // The board shows expected in every entry, and only entries 1 to 249
    // were loaded, with the green value as intensity; no pixel changed.
    void expect_board_shows(const Palette& expected) {
        for (int entry = 0; entry < 255; ++entry)
            EXPECT_EQ(shown(entry), expected[static_cast<size_t>(entry)]) << "entry " << entry;
        for (const std::string& call : board_.calls()) {
            int index = -1, red = -1, green = -1, blue = -1, intensity = -1;
            ASSERT_EQ(std::sscanf(call.c_str(), "set_palette_entry %d %d %d %d %d", &index, &red, &green, &blue,
                                  &intensity),
                      5)
                << call;
            EXPECT_TRUE(index >= 1 && index <= 249) << call;
            EXPECT_EQ(intensity, green) << call;
        }
        EXPECT_EQ(board_.screen(), picture_);
    }

    test::RecordingBoard board_;
    std::unique_ptr<ScriptedConsole> console_;
    DrivenClock clock_;
    Palette palette_{};
    CycleSettings settings_;
    std::vector<uint8_t> picture_;
};

TEST_F(CycleTest, EnterKeepsTheColoursOfTheTicksAndEscPutsThemBack) {
    const std::string left = std::string(1, '\0') + static_cast<char>(scan_code::left);
    const std::string right = std::string(1, '\0') + static_cast<char>(scan_code::right);
    const struct {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> keys;  // at a time, these codes
        bool kept;
        int offset;  // of the Palette afterwards (0 unless kept)
    } cases[] = {
        {"seven_ticks_at_twenty_a_second", {{350, "\r"}}, true, 7},
        {"a_line_feed_is_enter_too", {{100, "\n"}}, true, 2},
        {"esc_puts_the_colours_back", {{350, "\x1b"}}, false, 0},
        {"ended_keyboard_stops_as_esc", {{350, ""}}, false, 0},
        {"enter_at_once_changes_nothing", {{0, "\r"}}, false, 0},
        {"a_whole_turn_changes_nothing", {{249 * 50, "\r"}}, false, 0},
        {"left_turns_back", {{200, left}, {300, "\r"}}, true, 2},
        {"backward_past_entry_one_wraps", {{0, left}, {100, "\r"}}, true, 247},
        {"right_after_left_goes_forward_again", {{0, left}, {100, right}, {250, "\r"}}, true, 1},
        {"space_pauses_and_goes_on", {{100, " "}, {1000, " "}, {1100, "\r"}}, true, 4},
        {"plus_is_faster", {{0, "+"}, {250, "\r"}}, true, 7},                         // 28 a second
        {"equals_is_plus_unshifted", {{0, "=="}, {250, "\r"}}, true, 10},             // 40 a second
        {"minus_stops_at_the_slowest", {{0, "-----------"}, {2500, "\r"}}, true, 2},  // 1 a second
        {"plus_stops_at_the_fastest", {{0, "+++++++"}, {1000, "\r"}}, true, 60},
        {"other_keys_do_nothing", {{0, "xP\t"}, {150, "\r"}}, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        clock_ = DrivenClock();
        settings_ = CycleSettings{};
        for (const auto& [at, codes] : c.keys) type_at(at, codes);
        EXPECT_EQ(cycle(), c.kept);
        EXPECT_EQ(palette_, rotated_default(c.offset));
        expect_board_shows(rotated_default(c.offset));
        EXPECT_EQ(console_->codes_left(), 0u);
    }
    // Forward, the colours move up the bar: entry 8 shows entry 1's colour after 7 ticks.
    EXPECT_EQ(rotated_default(7)[8], (Rgb{0, 6, 254}));
}

TEST_F(CycleTest, TheRotationFollowsTheClockHoweverLateTheLoopWakes) {
    clock_ = DrivenClock(137);  // each wake-up two or three ticks late
    int64_t enter_read_at = -1;
    console_->when(
        [this, &enter_read_at] {
            if (clock_.now < 1000) return false;
            enter_read_at = clock_.now;
            return true;
        },
        "\r");
    EXPECT_TRUE(cycle());
    ASSERT_GE(enter_read_at, 1000);
    const int ticks = static_cast<int>(enter_read_at * 20 / 1000);
    EXPECT_EQ(palette_, rotated_default(ticks));
    // Late wake-ups catch up in one load of the whole range, not one per tick.
    EXPECT_LT(board_.count("set_palette_entry"), static_cast<size_t>(ticks) * 249);
    expect_board_shows(rotated_default(ticks));
}

TEST_F(CycleTest, WheelChangesTheSpeedRightClickPutsBackAndSettingsStay) {
    board_.pointer_arrives_when([this] { return clock_.now >= 100; },
                                {test::wheel(true, 5, 5), test::wheel(true, 5, 5)});
    board_.pointer_arrives_when([this] { return clock_.now >= 200; }, {test::wheel(false, 5, 5)});
    board_.pointer_arrives_when([this] { return clock_.now >= 300; }, {test::right_press(5, 5)});
    // Enter would keep; the right click comes first.
    type_at(400, "\r");
    EXPECT_FALSE(cycle());
    EXPECT_EQ(palette_, default_palette());
    expect_board_shows(default_palette());
    EXPECT_EQ(settings_.speed_index, default_cycle_speed_index + 1);

    // The next cycling starts where this one was left: 28 a second, then backward.
    board_.clear_calls();
    clock_ = DrivenClock();
    console_->type(std::string(1, '\0') + static_cast<char>(scan_code::left));
    type_at(250, "\r");
    EXPECT_TRUE(cycle());
    EXPECT_EQ(palette_, rotated_default(-7));
    EXPECT_EQ(settings_, (CycleSettings{default_cycle_speed_index + 1, false}));
}

TEST_F(CycleTest, HelpRowsShowTheKeysAndHowItGoes) {
    std::vector<std::string> rows_paused;
    type_at(100, " ");
    console_->when(
        [this, &rows_paused] {
            if (clock_.now < 200) return false;
            for (int row = 21; row <= 23; ++row) rows_paused.push_back(console_->row_text(row));
            return true;
        },
        "\x1b");
    EXPECT_FALSE(cycle());
    ASSERT_EQ(rows_paused.size(), 3u);
    EXPECT_EQ(rows_paused[0], "Colour cycling:  + -  speed    Left Right  direction    space  pause");
    EXPECT_EQ(rows_paused[1], "Enter  stop and keep these colours    Esc  stop and put the colours back");
    EXPECT_EQ(rows_paused[2], "Now: paused; space goes on");
    EXPECT_NE(console_->transcript().find("Now: 20 steps a second, forward"), std::string::npos);

    // With a pointer the wheel and the right click are named.
    board_.pointer_arrives({test::pointer_move(1, 1)});
    type_at(0, "\x1b");
    EXPECT_FALSE(cycle());
    EXPECT_EQ(console_->row_text(21), "Colour cycling:  + - or wheel  speed   Left Right  direction   space  pause");
    EXPECT_EQ(console_->row_text(22), "Enter  stop and keep these colours    Esc or right click  stop, colours back");
}

// The program's own clock: the loop sleeps between ticks instead of
// polling, and the colours move with real time.
TEST(CycleSteadyClock, SleepsBetweenTicksAndMovesWithTime) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    int sink = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    test::RecordingBoard board;
    CountingConsole console(pipe_ends[0], sink);
    Palette palette = default_palette();
    CycleSettings settings;
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(::write(pipe_ends[1], "\r", 1), 1);
    });
    EXPECT_TRUE(cycle_colours(board, console, palette, settings));
    typist.join();
    EXPECT_NE(palette, default_palette());
    // About 10 ticks: a loop that spun would poll many thousands of times.
    EXPECT_LT(console.polls, 100);
    ::close(pipe_ends[1]);
    ::close(pipe_ends[0]);
    ::close(sink);
}

}  // namespace
}  // namespace orv
