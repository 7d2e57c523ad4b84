// The range blend: the 8-bit ramp arithmetic, the marker block over the
// range, the keys that move it, K that commits and Esc that puts the range
// back and repaints the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scripted_console.h"
#include "palette/editor.h"
#include "palette/editor_internal.h"
#include "support/recording_board.h"

namespace orv {
namespace {

using scan_code::down;
using scan_code::left;
using scan_code::right;
using scan_code::up;
std::string extended(uint8_t scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }
const std::string escape = "\x1b";

std::vector<int> ramp(uint8_t first, uint8_t last, int intervals) {
    BlendDivision division = blend_division(first, last, intervals);
    std::vector<int> values;
    for (int k = 1; k < intervals; ++k) values.push_back(blend_value(first, division, k));
    return values;
}

TEST(BlendArithmetic, RampsOfTheTable) {
    const struct {
        uint8_t first, last;
        int intervals;
        std::vector<int> values;
    } cases[] = {
        {0, 10, 4, {3, 6, 8}},  // the remainder goes into the first steps of a rising ramp
        {10, 0, 4, {6, 4, 2}},  // and wholly into the first step of a falling one
        {0, 255, 2, {128}},          {255, 0, 2, {127}}, {6, 8, 2, {7}}, {40, 40, 5, {40, 40, 40, 40}},
        {255, 0, 4, {189, 126, 63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << " to " << int(c.last) << " in " << c.intervals);
        EXPECT_EQ(ramp(c.first, c.last, c.intervals), c.values);
    }
    BlendDivision falling = blend_division(10, 0, 4);
    EXPECT_EQ(falling.step, -2);
    EXPECT_EQ(falling.remainder, -2);
    BlendDivision rising = blend_division(0, 255, 249);
    EXPECT_EQ(rising.step, 1);
    EXPECT_EQ(rising.remainder, 6);
}

// Over every pair of ends and many lengths the ramp stays between its ends,
// never goes back, and reaches the last end at k = N.
TEST(BlendArithmetic, RampsStayBetweenTheirEndsAndArriveAtTheLast) {
    for (int first = 0; first < 256; ++first)
        for (int last = 0; last < 256; ++last)
            for (int intervals : {2, 3, 4, 7, 16, 249}) {
                BlendDivision division = blend_division(uint8_t(first), uint8_t(last), intervals);
                int low = std::min(first, last), high = std::max(first, last), previous = first;
                for (int k = 1; k <= intervals; ++k) {
                    int value = blend_value(uint8_t(first), division, k);
                    ASSERT_TRUE(value >= low && value <= high) << first << " " << last << " " << intervals << " " << k;
                    ASSERT_TRUE(last >= first ? value >= previous : value <= previous);
                    previous = value;
                }
                ASSERT_EQ(previous, last) << first << " " << last << " " << intervals;
            }
}

class BlendTest : public ::testing::Test {
protected:
    void SetUp() override {
        board_.set_videomode(graphics_mode, graphics_style);
        board_.board_get_config(board_config_);
        palette_ = default_palette();
        for (int i = 0; i < 255; ++i) load_entry(board_, i, palette_[static_cast<size_t>(i)]);
        console_.type(escape);
        ASSERT_TRUE(edit());  // the first opening and its saving are behind us
        picture_ = board_.screen();
    }

    // The calls of the blend sub-mode: S, the codes, Esc, in an editor left
    // with Esc. The panel takes 505 calls and 2 more for each value bar.
    std::vector<std::string> blend_calls(const std::string& codes) {
        size_t panel = 505;
        for (int16_t value : {editor_.cur_red, editor_.cur_green, editor_.cur_blue})
            if (value > 0) panel += 2;
        board_.clear_calls();
        console_.type("s" + codes + escape + escape);
        EXPECT_TRUE(edit());
        const std::vector<std::string>& calls = board_.calls();
        EXPECT_GE(calls.size(), panel + 3);
        if (calls.size() < panel + 3) return {};
        return std::vector<std::string>(calls.begin() + static_cast<long>(panel), calls.end() - 3);
    }

    Rgb shown(int entry) const {
        const PaletteEntryLoad& load = board_.palette_entry(entry);
        return Rgb{load.red, load.green, load.blue};
    }

    test::RecordingBoard board_;
    ScriptedConsole console_;
    // The editor on the fixture's board, console and state.
    bool edit() { return palette_editor(board_, console_, editor_, palette_, board_config_, editor_used_); }

    Palette palette_{};
    EditorState editor_;
    BoardConfig board_config_{};
    bool editor_used_ = false;
    std::vector<uint8_t> picture_;
};

TEST_F(BlendTest, FirstUseWithTheDefaultPalette) {
    // The range 1..3 and the run entry 1 alone; entry 2 gets its own colour back from the ramp.
    const std::vector<std::string> expected = {
        // The run leaves the board and the colour bar.
        "set_palette_entry 1 0 6 254 6", "set_color 1", "draw_line 26 390 26 410",
        // One block over columns 1..3, then the ramp.
        "set_color 254", "fill_rect 3 21 26 390", "set_palette_entry 2 0 7 253 7",
        // Esc: the range from the Palette, then the run in the current colour.
        "set_palette_entry 1 0 6 254 6", "set_color 1", "draw_line 26 390 26 410", "set_palette_entry 2 0 7 253 7",
        "set_color 2", "draw_line 27 390 27 410", "set_palette_entry 3 0 8 252 8", "set_color 3",
        "draw_line 28 390 28 410", "set_palette_entry 1 0 0 0 0", "set_color 255", "fill_rect 0 21 26 390"};
    EXPECT_EQ(blend_calls(""), expected);
    EXPECT_EQ(palette_, default_palette());
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(BlendTest, MarkerBlockCoversExactlyTheRangeWhileItMoves) {
    editor_.blend_first = 10;
    editor_.blend_last = 13;
    std::vector<std::vector<uint8_t>> seen;
    auto look = [this, &seen] {
        std::vector<uint8_t> columns;
        for (int entry = 8; entry <= 16; ++entry) columns.push_back(board_.pixel(25 + entry, 400));
        seen.push_back(columns);
        return true;
    };
    console_.type("s");
    console_.when([&] { return seen.empty() && look(); }, extended(right));
    console_.when([&] { return seen.size() == 1 && editor_.blend_first == 11 && look(); },
                  extended(left) + extended(down));
    console_.when([&] { return seen.size() == 2 && editor_.blend_last == 12 && look(); }, escape + escape);
    ASSERT_TRUE(edit());
    const uint8_t w = 254;
    const std::vector<std::vector<uint8_t>> expected = {
        {8, 9, w, w, w, w, 14, 15, 16},   // 10..13
        {8, 9, 10, w, w, w, w, 15, 16},   // Right: 11..14
        {8, 9, w, w, w, 13, 14, 15, 16},  // Left, Down: 10..12
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(BlendTest, KeysAtTheirLimitsDoNothing) {
    const struct {
        const char* name;
        int16_t first, last;
        std::string codes;
        int16_t first_after, last_after;
    } cases[] = {
        {"left_stops_at_2", 2, 5, extended(left), 2, 5},      {"left_from_3", 3, 5, extended(left), 2, 4},
        {"up_at_250", 240, 250, extended(up), 240, 250},      {"right_at_250", 240, 250, extended(right), 240, 250},
        {"down_at_two_entries", 7, 8, extended(down), 7, 8},  {"k_at_two_entries", 7, 8, "K", 7, 8},
        {"other_codes", 7, 9, extended(0x3B) + "xHPM", 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor_.blend_first = c.first;
        editor_.blend_last = c.last;
        std::vector<std::string> without_key = blend_calls("");
        editor_.blend_first = c.first;
        editor_.blend_last = c.last;
        std::vector<std::string> with_key = blend_calls(c.codes);
        EXPECT_EQ(editor_.blend_first, c.first_after);
        EXPECT_EQ(editor_.blend_last, c.last_after);
        if (c.first_after == c.first && c.last_after == c.last) {
            EXPECT_EQ(with_key, without_key);
        }
        EXPECT_EQ(palette_, default_palette());
        EXPECT_EQ(board_.screen(), picture_);
    }
}

TEST_F(BlendTest, KCommitsTheRampAndEscWithoutKPutsTheRangeBack) {
    palette_[5] = Rgb{0, 10, 255};
    palette_[9] = Rgb{10, 0, 0};
    editor_.blend_first = 5;
    editor_.blend_last = 9;
    Palette before = palette_;

    // Without K: the Palette stays, the board shows the Palette's colours again.
    blend_calls("");
    EXPECT_EQ(palette_, before);
    for (int entry = 6; entry <= 8; ++entry) EXPECT_EQ(shown(entry), before[static_cast<size_t>(entry)]) << entry;

    // K, and K again: the same ramp written twice.
    blend_calls("KK");
    const Rgb ramp_colours[] = {{3, 6, 189}, {6, 4, 126}, {8, 2, 63}};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(palette_[static_cast<size_t>(5 + k)], ramp_colours[k - 1]);
        EXPECT_EQ(shown(5 + k), ramp_colours[k - 1]);
    }
    EXPECT_EQ(palette_[5], before[5]);
    EXPECT_EQ(palette_[9], before[9]);
    EXPECT_EQ(palette_[10], before[10]);
    EXPECT_EQ(palette_[255], (Rgb{0, 0, 0}));
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(BlendTest, AMoveKeepsTheNewEndsBoardColourAndRampsFromItsPaletteColour) {
    palette_[1] = Rgb{0, 0, 0};
    palette_[4] = Rgb{30, 30, 30};
    editor_.blend_first = 1;
    editor_.blend_last = 4;
    // Down: entry 3, shown as the ramp colour (20, 20, 20), becomes the last
    // end; the new ramp to its Palette colour (0, 8, 252) loads entry 2.
    std::vector<std::string> calls = blend_calls(extended(down));
    const std::vector<std::string> down_calls = {"set_palette_entry 4 30 30 30 30", "set_color 4",
                                                 "draw_line 29 390 29 410", "set_palette_entry 2 0 4 126 4"};
    auto found = std::search(calls.begin(), calls.end(), down_calls.begin(), down_calls.end());
    EXPECT_NE(found, calls.end()) << testing::PrintToString(calls);
    // Entry 3 was loaded with the ramp and not again until Esc.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_palette_entry 3 20 20 20 20"), 1);
    EXPECT_EQ(palette_[3], default_palette()[3]);
}

TEST_F(BlendTest, EscRepaintsTheRunOverASharedRange) {
    editor_.run_first = 2;
    editor_.run_last = 4;
    editor_.cur_red = 200;
    editor_.blend_first = 1;
    editor_.blend_last = 5;
    console_.type("rK" + escape);  // paint the run, commit it
    ASSERT_TRUE(edit());
    palette_[2] = default_palette()[2];  // so that the run's colours differ from the Palette
    std::vector<std::string> calls = blend_calls("");
    ASSERT_GE(calls.size(), 5u);
    const std::vector<std::string> tail = {"set_palette_entry 2 201 0 0 0", "set_palette_entry 3 201 0 0 0",
                                           "set_palette_entry 4 201 0 0 0", "set_color 255", "fill_rect 2 21 27 390"};
    EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()), tail);
    EXPECT_EQ(shown(2), (Rgb{201, 0, 0}));
    EXPECT_EQ(palette_[2], default_palette()[2]);
}

}  // namespace
}  // namespace orv
