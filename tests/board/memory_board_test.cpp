// The headless board: clipping, bitmap selections and copies, board
// memory, the configuration record and the picture it offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "board/memory_board.h"

namespace orv {
namespace {

// A new board is all zeros, so this counts the pixels drawn. Drawing with colour 0 leaves no trace
// here, so callers choose another colour.
size_t non_zero_pixels(const MemoryBoard& board) {
    return static_cast<size_t>(std::count_if(board.screen().begin(), board.screen().end(),
                                             [](uint8_t p) { return p != 0; }));
}

// Fills take width and height before x and y. The case above left is 10 wide from x -10 and so
// ends at column -1, just off the screen; the others also test the first position outside or a
// size that is zero or negative.
TEST(MemoryBoard, DrawingOutsideTheScreenChangesNothing) {
    const struct {
        const char* what;
        std::function<void(MemoryBoard&)> draw;
    } cases[] = {
        {"point left", [](MemoryBoard& b) { b.board_draw_point(-1, 0); }},
        {"point right", [](MemoryBoard& b) { b.board_draw_point(640, 10); }},
        {"point below", [](MemoryBoard& b) { b.board_draw_point(10, 480); }},
        {"point above", [](MemoryBoard& b) { b.board_draw_point(10, -1); }},
        {"fill above left", [](MemoryBoard& b) { b.board_fill_rect(10, 10, -10, -10); }},
        {"fill right", [](MemoryBoard& b) { b.board_fill_rect(10, 10, 640, 0); }},
        {"fill below", [](MemoryBoard& b) { b.board_fill_rect(640, 5, 0, 480); }},
        {"fill of no width", [](MemoryBoard& b) { b.board_fill_rect(0, 10, 5, 5); }},
        {"fill of negative height", [](MemoryBoard& b) { b.board_fill_rect(10, -3, 5, 5); }},
        {"frame outside", [](MemoryBoard& b) { b.board_frame_rect(20, 20, -30, 100); }},
        {"line outside", [](MemoryBoard& b) { b.board_draw_line(-5, -5, -1, -100); }},
        {"line past the right edge", [](MemoryBoard& b) { b.board_draw_line(700, 0, 640, 479); }},
        {"copy to outside", [](MemoryBoard& b) { b.board_copy_rect(10, 10, 0, 0, 640, 470); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case, so a stray pixel is blamed on the call that drew it.
        MemoryBoard board;
        board.board_set_color(7);
        c.draw(board);
        EXPECT_EQ(non_zero_pixels(board), 0u);
    }
}

TEST(MemoryBoard, PartlyVisibleShapesAreClippedToTheScreen) {
    MemoryBoard board;
    board.board_set_color(9);
    board.board_fill_rect(10, 10, 635, 475);
    // From (635, 475) only columns 635 to 639 and rows 475 to 479 are on the screen: 5 by 5
    // pixels.
    EXPECT_EQ(non_zero_pixels(board), 25u);
    EXPECT_EQ(board.pixel(639, 479), 9);
    EXPECT_EQ(board.pixel(635, 475), 9);
    EXPECT_EQ(board.pixel(634, 475), 0);

    MemoryBoard lined;
    lined.board_set_color(3);
    lined.board_draw_line(-10, 5, 10, 5);  // both end points drawn where visible
    // The line runs from x -10 to 10, of which 0 to 10 are visible: 11 pixels with both ends
    // counted.
    EXPECT_EQ(non_zero_pixels(lined), 11u);
    EXPECT_EQ(lined.pixel(0, 5), 3);
    EXPECT_EQ(lined.pixel(10, 5), 3);
}

TEST(MemoryBoard, ReadingOutsideTheScreenGivesZero) {
    MemoryBoard board;
    board.board_set_color(200);
    // The whole screen is filled first, so a zero read outside can't be mistaken for a blank
    // pixel. The colour 200 also shows that the upper half of the byte range is returned unsigned.
    board.board_fill_rect(640, 480, 0, 0);
    const int16_t outside[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {-32768, -32768}, {32767, 32767}};
    for (const auto& p : outside) EXPECT_EQ(board.board_get_pixel(p[0], p[1]), 0u) << p[0] << "," << p[1];
    EXPECT_EQ(board.board_get_pixel(0, 0), 200u);
    EXPECT_EQ(board.board_get_pixel(639, 479), 200u);
}

// The palette editor keeps the picture under its panel in board memory:
// screen to a memory bitmap and back must give the same pixels.
TEST(MemoryBoard, CopyToBoardMemoryAndBackIsExact) {
    MemoryBoard board;
    for (int16_t y = 0; y < 480; ++y)
        for (int16_t x = 0; x < 640; ++x) {
            // Neighbouring pixels differ in both directions, so a block copied back one column or
            // row off would not match.
            board.board_set_color(static_cast<uint32_t>((x * 7 + y * 13) % 256));
            board.board_draw_point(x, y);
        }
    const std::vector<uint8_t> picture = board.screen();

    const int16_t width = 270, height = 75, x = 20, y = 385;
    // One byte per pixel: 270 by 75 needs 20250 bytes.
    uint32_t address = board.board_alloc(static_cast<uint32_t>(width) * height);
    ASSERT_NE(address, 0u);
    board.board_prepare_select();
    // The second argument is the length of a row in bits, 270 * 8 = 2160. Here the block becomes
    // the destination.
    board.board_select_dst(address, width * 8, width, height, 8);
    // Address 0 with zero sizes selects the screen.
    board.board_select_src(0, 0, 0, 0, 0);
    board.board_copy_rect(width, height, x, y, 0, 0);
    EXPECT_EQ(board.screen(), picture);  // the copy went to memory only

    // Wipe the area on the screen, then bring the block back.
    board.board_select_dst(0, 0, 0, 0, 0);
    // The destination is the screen again by now; otherwise the wipe would destroy the saved
    // block.
    board.board_set_color(0);
    board.board_fill_rect(width, height, x, y);
    // Shows that the wipe really changed the picture, without which the comparison after the copy
    // back would prove nothing.
    EXPECT_NE(board.screen(), picture);
    board.board_select_src(address, width * 8, width, height, 8);
    board.board_copy_rect(width, height, 0, 0, x, y);
    EXPECT_EQ(board.screen(), picture);

    // Drawing into the memory bitmap is clipped to it and leaves the screen alone.
    board.board_select_dst(address, width * 8, width, height, 8);
    board.board_set_color(1);
    // From (-5, -5) the fill reaches far beyond the block on all sides, so after clipping every
    // pixel of the block is 1.
    board.board_fill_rect(1000, 1000, -5, -5);
    EXPECT_EQ(board.screen(), picture);
    board.board_select_dst(0, 0, 0, 0, 0);
    // The block is still the selected source from the copy back above, so only the destination had
    // to change.
    board.board_copy_rect(width, height, 0, 0, x, y);
    for (int16_t row = 0; row < 480; ++row)
        for (int16_t column = 0; column < 640; ++column) {
            // The area is columns 20 to 289 and rows 385 to 459; everything around it must keep
            // the first picture.
            bool inside = column >= x && column < x + width && row >= y && row < y + height;
            ASSERT_EQ(board.pixel(column, row), inside ? 1 : picture[static_cast<size_t>(row) * 640 + column]);
        }
}

TEST(MemoryBoard, AllocHandsOutDistinctBlocksUntilCapacity) {
    MemoryBoard board(1000);
    uint32_t first = board.board_alloc(400);
    uint32_t second = board.board_alloc(600);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    // The second block must start at or after the end of the first, so the two can't overlap.
    EXPECT_GE(second, first + 400);
    // 400 and 600 use up the 1000 bytes exactly, so even one more byte is refused with 0.
    EXPECT_EQ(board.board_alloc(1), 0u);
    // A 32-bit sum of 1000 and 0xFFFFFFFF wraps round to 999, which would seem to fit; the request
    // must still be refused.
    EXPECT_EQ(board.board_alloc(0xFFFFFFFFu), 0u);
}

TEST(MemoryBoard, ModesConfigurationAndPalette) {
    MemoryBoard board;
    EXPECT_FALSE(board.in_graphics_mode());
    EXPECT_NE(board.set_videomode(-1, static_cast<int16_t>(0x8001)), 0);
    EXPECT_TRUE(board.in_graphics_mode());
    BoardConfig config;
    // Filled beforehand so that the value checked must have been written by the call; untouched
    // bytes would read 0xEEEE.
    config.fill(0xEE);
    board.board_get_config(config);
    // The two bytes form a 16-bit number with the low byte first.
    EXPECT_EQ(config[62] | (config[63] << 8), 8);
    EXPECT_NE(board.board_is_implemented(0x3C0C), 0u);
    EXPECT_GE(board.install_primitives(), 0);
    // Four different values, so that two swapped components would show.
    board.board_set_palette_entry(17, 1, 2, 3, 4);
    const PaletteEntryLoad& entry = board.palette_entry(17);
    EXPECT_EQ((std::vector<int>{entry.red, entry.green, entry.blue, entry.intensity}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NE(board.set_videomode(0, 3), 0);
    EXPECT_FALSE(board.in_graphics_mode());
}

// The board offers its picture on every return to text mode, and only
// then: the screen and the colours shown, before a display closes.
TEST(MemoryBoard, ReturnToTextModeOffersThePictureThroughThePalette) {
    MemoryBoard board;
    std::vector<std::pair<std::vector<uint8_t>, std::array<uint8_t, 768>>> offered;
    board.set_text_mode_hook([&offered](const MemoryBoard& shown) {
        // The hook runs after the mode has changed but while the screen still holds the picture.
        EXPECT_FALSE(shown.in_graphics_mode());
        // Both are copied into the list, so what was offered can still be checked after the board
        // moves on.
        offered.emplace_back(shown.screen(), shown.shown_colours());
    });
    // The hook is already set, so a call from text mode to text mode would be noticed here if it
    // offered anything.
    board.set_videomode(0, 3);  // already in text mode: nothing to offer
    board.set_videomode(-1, static_cast<int16_t>(0x8001));
    for (int i = 0; i < 256; ++i)
        board.board_set_palette_entry(static_cast<uint32_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                      static_cast<uint8_t>(i / 2), 0);
    board.board_set_color(250);
    board.board_fill_rect(100, 50, 10, 20);
    EXPECT_TRUE(offered.empty()) << "only on the way back to text";
    board.set_videomode(0, 3);
    // The second return finds the board already in text mode and must not offer the same picture
    // again.
    board.set_videomode(0, 3);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].first, board.screen());
    // Three bytes per colour put entry 250 at 750. The loop gave it red 250, green 255 - 250 = 5
    // and blue 250 / 2 = 125.
    EXPECT_EQ((std::vector<int>{offered[0].second[750], offered[0].second[751], offered[0].second[752]}),
              (std::vector<int>{250, 5, 125}));
    // An empty hook is allowed: a further round trip through graphics mode must work without it
    // and add nothing to the list.
    board.set_text_mode_hook(nullptr);
    board.set_videomode(-1, static_cast<int16_t>(0x8001));
    board.set_videomode(0, 3);
    EXPECT_EQ(offered.size(), 1u);
}

}  // namespace
}  // namespace orv
