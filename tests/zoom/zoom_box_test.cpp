// The zoom box on its own: the key arithmetic, the outline it draws, and the
// picture under it, which every way out of the loop must leave as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/memory_board.h"
#include "support/scripted_console.h"
#include "support/recording_board.h"
#include "zoom/zoom.h"

namespace orv {
namespace {

using scan_code::down;
using scan_code::left;
using scan_code::right;
using scan_code::up;
constexpr uint8_t function_one = scan_code::f1;

BoxState default_box() { return BoxState{256, 192, 128, 96}; }

struct KeyCase {
    const char* name;
    BoxState start;
    std::vector<int> codes;  // plain codes; an extended key is written as 0 followed by its code
    BoxState expected;
};

// Runs plain and extended codes through the same judging as the loop: the
// plain code first, then, after a 0, the extended code.
BoxState apply_codes(BoxState box, const std::vector<int>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
        apply_box_key(box, static_cast<uint8_t>(codes[i]));
        if (codes[i] == 0 && i + 1 < codes.size()) apply_box_arrow(box, static_cast<uint8_t>(codes[++i]));
    }
    return box;
}

const std::vector<KeyCase> key_cases = {
    {"plus_from_default", default_box(), {'+'}, {256, 192, 130, 98}},
    {"plus_from_478", {0, 0, 637, 478}, {'+'}, {0, 0, 640, 480}},
    {"plus_at_480_ignored", {0, 0, 640, 480}, {'+'}, {0, 0, 640, 480}},
    {"minus_from_12", {256, 192, 16, 12}, {'-'}, {256, 192, 13, 10}},
    {"minus_at_10_ignored", {256, 192, 13, 10}, {'-'}, {256, 192, 13, 10}},
    {"minus_from_default_truncates", default_box(), {'-'}, {256, 192, 125, 94}},
    {"moves_by_ten", default_box(), {'8', '4'}, {246, 182, 128, 96}},
    {"moves_back_by_ten", default_box(), {'2', '6'}, {266, 202, 128, 96}},
    {"arrows_move_by_one", default_box(), {0, up, 0, left, 0, left}, {254, 191, 128, 96}},
    {"arrows_back", default_box(), {0, down, 0, right}, {257, 193, 128, 96}},
    {"function_key_does_nothing", default_box(), {0, function_one}, default_box()},
    // The arrows' second codes are letters; typed plainly they do nothing.
    {"arrow_codes_as_plain_keys", default_box(), {'H', 'P', 'K', 'M'}, default_box()},
    {"other_keys_do_nothing", default_box(), {'0', '5', 'x', 13}, default_box()},
    {"size_keeps_the_corner", {-50, 470, 128, 96}, {'+', '+', '-'}, {-50, 470, 130, 98}},
    {"positions_are_16_bit", {32765, -32767, 128, 96}, {'6', '8'}, {-32761, 32759, 128, 96}},
};

TEST(ZoomBoxKeys, ChangeTheBoxByTheTable) {
    for (const KeyCase& test_case : key_cases) {
        SCOPED_TRACE(test_case.name);
        BoxState box = apply_codes(test_case.start, test_case.codes);
        EXPECT_EQ(box.x, test_case.expected.x);
        EXPECT_EQ(box.y, test_case.expected.y);
        EXPECT_EQ(box.width, test_case.expected.width);
        EXPECT_EQ(box.height, test_case.expected.height);
    }
}

TEST(ZoomBoxKeys, WidthIsFourThirdsOfHeightTruncatedOverTheWholeRange) {
    BoxState box{0, 0, 13, 10};
    while (apply_box_key(box, '+')) EXPECT_EQ(box.width, box.height * 4 / 3) << box.height;
    EXPECT_EQ(box.height, 480);
    EXPECT_EQ(box.width, 640);
    while (apply_box_key(box, '-')) EXPECT_EQ(box.width, box.height * 4 / 3) << box.height;
    EXPECT_EQ(box.height, 10);
    EXPECT_EQ(box.width, 13);
}

// A picture in which every pixel differs from its neighbours, so a pixel
// restored to the wrong place shows.
template <typename BoardType>
void paint_pattern(BoardType& board) {
    board.set_videomode(-1, static_cast<int16_t>(0x8001));
    for (int16_t y = 0; y < 480; ++y)
        for (int16_t x = 0; x < 640; ++x) {
            board.board_set_color(static_cast<uint32_t>((x * 7 + y * 13) % 250));
            board.board_draw_point(x, y);
        }
}

// The screen with a box outline drawn over it by hand.
std::vector<uint8_t> with_outline(std::vector<uint8_t> screen, const BoxState& box) {
    auto put = [&](int x, int y) {
        if (x >= 0 && x < 640 && y >= 0 && y < 480) screen[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)] = 254;
    };
    for (int i = 0; i <= box.width; ++i) {
        put(box.x + i, box.y);
        put(box.x + i, box.y + box.height);
    }
    for (int i = 0; i <= box.height; ++i) {
        put(box.x, box.y + i);
        put(box.x + box.width, box.y + i);
    }
    return screen;
}

class ZoomLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        paint_pattern(board);
        picture = board.screen();
    }
    // Types the codes (an int 0 followed by an extended code) and runs the loop.
    void run_loop(const std::vector<int>& codes) {
        std::string typed;
        for (int code : codes) typed.push_back(static_cast<char>(code));
        console.type(typed);
        loop();
    }
    // The loop on the fixture's board and console; a commit is only counted.
    void loop() {
        zoom_loop(board, console, zoom, last_key, [this] { ++commits; });
    }

    MemoryBoard board;
    ScriptedConsole console;
    ZoomBox zoom;
    uint8_t last_key = 0;
    int commits = 0;
    std::vector<uint8_t> picture;
};

TEST_F(ZoomLoopTest, FirstBoxIsA129By97OutlineInColour254) {
    save_box_edges(board, zoom);
    draw_box(board, zoom.box);
    EXPECT_EQ(board.screen(), with_outline(picture, default_box()));
    EXPECT_EQ(board.pixel(256, 192), 254);
    EXPECT_EQ(board.pixel(384, 288), 254);
    EXPECT_NE(board.pixel(385, 288), 254);
    EXPECT_NE(board.pixel(257, 193), 254);
}

TEST_F(ZoomLoopTest, EveryKeyCaseEndsWithThePictureAsBefore) {
    for (const KeyCase& test_case : key_cases) {
        SCOPED_TRACE(test_case.name);
        zoom.box = test_case.start;
        std::vector<int> codes = test_case.codes;
        codes.push_back(key_escape);
        run_loop(codes);
        EXPECT_EQ(zoom.box, test_case.expected);
        EXPECT_EQ(last_key, key_escape);
        EXPECT_TRUE(board.screen() == picture);
    }
}

TEST_F(ZoomLoopTest, BoxMovedOffTheScreenAndBackLeavesThePictureUnharmed) {
    // Out past each edge, partly and then wholly, and back to where it began;
    // at that moment the screen must show the picture with just the outline.
    std::vector<int> codes;
    for (char direction : {'4', '6', '8', '2'}) {
        char back = direction == '4' ? '6' : direction == '6' ? '4' : direction == '8' ? '2' : '8';
        codes.insert(codes.end(), 70, direction);
        codes.insert(codes.end(), 70, back);
    }
    std::vector<uint8_t> seen;
    std::string typed(codes.begin(), codes.end());
    console.type(typed);
    console.when(
        [&] {
            seen = board.screen();
            return true;
        },
        "\x1b");
    loop();
    EXPECT_EQ(zoom.box, default_box());
    EXPECT_TRUE(seen == with_outline(picture, default_box()));
    EXPECT_TRUE(board.screen() == picture);
}

TEST_F(ZoomLoopTest, BoxFarOffTheScreenNeverReachesIt) {
    // Near the ends of the 16-bit range the outline's far edge lies beyond
    // it; nothing of it may wrap around onto the screen.
    for (BoxState start : {BoxState{32700, 192, 128, 96}, BoxState{256, 32700, 128, 96},
                           BoxState{-32768, -32768, 640, 480}, BoxState{32767, 32767, 640, 480}}) {
        zoom.box = start;
        std::vector<uint8_t> seen;
        ScriptedConsole keys;  // a keyboard of its own for each box: the last one's has ended
        keys.type("6666++--2222");
        keys.when(
            [&] {
                seen = board.screen();
                return true;
            },
            "\x1b");
        zoom_loop(board, keys, zoom, last_key, [this] { ++commits; });
        EXPECT_TRUE(seen == picture) << start.x << "," << start.y;
        EXPECT_TRUE(board.screen() == picture) << start.x << "," << start.y;
    }
}

TEST_F(ZoomLoopTest, EndedKeyboardLeavesAsEscDoes) {
    run_loop({'6', '+'});  // no Esc: the script ends
    EXPECT_EQ(zoom.box, (BoxState{266, 192, 130, 98}));
    EXPECT_EQ(commits, 0);
    EXPECT_TRUE(board.screen() == picture);
}

TEST_F(ZoomLoopTest, BoxIsShownAgainWhereAndAsItWasLeft) {
    run_loop({'6', '6', '+', 0, down, 27});
    const BoxState left_at{276, 193, 130, 98};
    EXPECT_EQ(zoom.box, left_at);
    std::vector<uint8_t> seen;
    console.when(
        [&] {
            seen = board.screen();
            return true;
        },
        "\x1b");
    loop();
    EXPECT_TRUE(seen == with_outline(picture, left_at));
    EXPECT_TRUE(board.screen() == picture);
}

TEST(ZoomBoxCalls, OutlineAndRestoreFollowTheirOrder) {
    test::RecordingBoard board;
    paint_pattern(board);
    ZoomBox zoom;
    zoom.box = BoxState{10, 20, 13, 10};
    board.clear_calls();

    save_box_edges(board, zoom);
    std::vector<std::string> reads = board.calls_named("get_pixel");
    ASSERT_EQ(reads.size(), 2u * 14 + 2u * 11);
    EXPECT_EQ(reads[0], "get_pixel 10 20");
    EXPECT_EQ(reads[1], "get_pixel 10 30");
    EXPECT_EQ(reads[27], "get_pixel 23 30");
    EXPECT_EQ(reads[28], "get_pixel 10 20");
    EXPECT_EQ(reads[29], "get_pixel 23 20");
    EXPECT_EQ(reads.back(), "get_pixel 23 30");

    board.clear_calls();
    draw_box(board, zoom.box);
    EXPECT_EQ(board.calls(),
              (std::vector<std::string>{"set_color 254", "draw_line 10 20 23 20", "draw_line 23 20 23 30",
                                        "draw_line 23 30 10 30", "draw_line 10 30 10 20"}));

    board.clear_calls();
    restore_box_edges(board, zoom);
    const std::vector<std::string>& calls = board.calls();
    ASSERT_EQ(calls.size(), 2u * reads.size());
    auto colour_at = [&](int x, int y) { return std::to_string((x * 7 + y * 13) % 250); };
    EXPECT_EQ(calls[0], "set_color " + colour_at(10, 20));
    EXPECT_EQ(calls[1], "draw_point 10 20");
    EXPECT_EQ(calls[2], "set_color " + colour_at(10, 30));
    EXPECT_EQ(calls[3], "draw_point 10 30");
    EXPECT_EQ(calls[58], "set_color " + colour_at(23, 20));
    EXPECT_EQ(calls[59], "draw_point 23 20");
    EXPECT_EQ(calls.back(), "draw_point 23 30");
}

TEST(ZoomBoxCalls, KeyAtItsLimitRedrawsNothing) {
    test::RecordingBoard board;
    ScriptedConsole console;
    ZoomBox zoom;
    zoom.box = BoxState{0, 0, 640, 480};
    // Entry draws once; the ignored "+" and the F1 must add nothing before Esc restores.
    console.type(std::string("+\0\x3b", 3));
    console.when([&] { return true; }, "\x1b");
    size_t calls_at_escape = 0;
    console.when(
        [&] {
            calls_at_escape = board.calls().size();
            return true;
        },
        "");
    uint8_t last_key = 0;
    zoom_loop(board, console, zoom, last_key, [] { FAIL() << "no commit was asked for"; });
    EXPECT_EQ(board.count("draw_line"), 4u);
    EXPECT_EQ(board.count("get_pixel"), 2u * 641 + 2u * 481);
    EXPECT_EQ(calls_at_escape, 2u * 641 + 2u * 481 + 1 + 4);
    EXPECT_EQ(zoom.box, (BoxState{0, 0, 640, 480}));
}

}  // namespace
}  // namespace orv
