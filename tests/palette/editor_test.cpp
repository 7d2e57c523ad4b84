// The palette editor on a recording board: the saving of what lies under
// the panel, the panel's drawing, the arrows on the run, the colour keys,
// and the picture, which every closing must leave exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "console/interrupts.h"
#include "support/scripted_console.h"
#include "console/stream_console.h"
#include "palette/editor.h"
#include "palette/editor_internal.h"
#include "support/counting_console.h"
#include "support/recording_board.h"

namespace orv {
namespace {

using test::CountingConsole;

using scan_code::down;
using scan_code::left;
using scan_code::right;
using scan_code::up;

std::string extended(uint8_t scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }
const std::string escape = "\x1b";

// Default colours as the board log shows their load: index, red, green,
// blue, intensity (the green value).
std::string default_load(int entry) {
    return text_format("set_palette_entry %d 0 %d %d %d", entry, entry + 5, 255 - entry, entry + 5);
}
std::string column(int entry) { return text_format("draw_line %d 390 %d 410", 25 + entry, 25 + entry); }

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        board_.set_videomode(graphics_mode, graphics_style);
        board_.board_get_config(board_config_);
        palette_ = default_palette();
        for (int i = 0; i < 255; ++i) load_entry(board_, i, palette_[static_cast<size_t>(i)]);
        // A picture whose neighbouring pixels differ, over and around the
        // panel, so that a pixel put back in the wrong place shows.
        for (int16_t y = 360; y < 480; ++y)
            for (int16_t x = 0; x < 320; ++x) {
                board_.board_set_color(static_cast<uint32_t>((x * 7 + y * 13) % 256));
                board_.board_draw_point(x, y);
            }
        picture_ = board_.screen();
        board_.clear_calls();
    }

    // Opens the editor with these codes waiting; they end with an Esc or
    // the end of the keyboard.
    void open_editor(const std::string& codes) {
        console_.type(codes);
        ASSERT_TRUE(edit());
    }

    // The calls a key sequence makes between the panel and the restore at
    // the closing, in an editor already opened once.
    std::vector<std::string> key_calls(const std::string& codes) {
        if (!editor_used_) open_editor(escape);
        board_.clear_calls();
        open_editor(escape);
        size_t panel_and_restore = board_.calls().size();
        board_.clear_calls();
        open_editor(codes + escape);
        const std::vector<std::string>& calls = board_.calls();
        size_t panel = panel_and_restore - 3;
        EXPECT_GE(calls.size(), panel_and_restore) << board_.log_text();
        if (calls.size() < panel_and_restore) return {};
        return std::vector<std::string>(calls.begin() + static_cast<long>(panel), calls.end() - 3);
    }

    const PaletteEntryLoad& shown(int entry) const { return board_.palette_entry(entry); }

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

TEST_F(EditorTest, FirstOpeningSavesTheBackgroundDrawsThePanelAndRestoresOnEsc) {
    open_editor(escape);
    EXPECT_TRUE(editor_used_);
    const std::vector<std::string>& calls = board_.calls();
    ASSERT_EQ(calls.size(), 7u + 505u + 3u) << board_.log_text();
    const uint32_t store = editor_.panel_store;
    ASSERT_NE(store, 0u);
    const std::string bitmap = text_format("%u 2168 271 76 8", store);  // pitch 271 x 8 bits
    const std::vector<std::string> saving = {
        "alloc 20596",
        "prepare_select",
        "select_src 0 0 0 0 0",
        "select_dst " + bitmap,
        "copy_rect 271 76 20 385 0 0",
        "select_src " + bitmap,
        "select_dst 0 0 0 0 0",
    };
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 7), saving);
    EXPECT_EQ(calls[7], "set_color 0");
    EXPECT_EQ(calls[8], "fill_rect 270 75 20 385");
    EXPECT_EQ(calls[9], "set_color 254");
    EXPECT_EQ(calls[10], "frame_rect 267 72 21 386");
    EXPECT_EQ(calls[11], "draw_line 21 413 288 413");
    for (int entry = 1; entry <= 250; ++entry) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(calls[static_cast<size_t>(10 + 2 * entry)], text_format("set_color %d", entry));
        EXPECT_EQ(calls[static_cast<size_t>(11 + 2 * entry)], column(entry));
    }
    const std::vector<std::string> restoring = {"prepare_select", "select_dst 0 0 0 0 0",
                                                "copy_rect 271 76 0 0 20 385"};
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), restoring);
    // Black current colour: no value bar, no palette load until a key is pressed.
    EXPECT_EQ(board_.count("set_palette_entry"), 0u);
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(EditorTest, SecondOpeningNeitherAllocatesNorSavesAndDrawsTheValueBars) {
    open_editor(escape);
    const uint32_t store = editor_.panel_store;
    editor_.cur_red = 3;
    editor_.cur_blue = 255;
    board_.clear_calls();
    open_editor(escape);
    EXPECT_EQ(editor_.panel_store, store);
    EXPECT_EQ(board_.count("alloc"), 0u);
    EXPECT_EQ(board_.count("select_src"), 0u);
    const std::vector<std::string>& calls = board_.calls();
    ASSERT_EQ(calls.size(), 505u + 4u + 3u) << board_.log_text();
    EXPECT_EQ(calls[0], "set_color 0");
    const std::vector<std::string> bars = {"set_color 251", "fill_rect 4 11 25 416", "set_color 253",
                                           "fill_rect 256 11 25 444"};
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 505, calls.begin() + 509), bars);
    EXPECT_EQ(board_.screen(), picture_);
}

// Another graph taken on in the run: its picture is saved into the store
// there is, however often that happens, and every closing puts it back.
TEST_F(EditorTest, AnotherPictureIsSavedIntoTheSameStore) {
    open_editor(escape);
    const uint32_t store = editor_.panel_store;
    for (int graph = 1; graph <= 60; ++graph) {  // more than the board's memory holds stores
        board_.board_set_color(static_cast<uint32_t>(graph));
        board_.board_fill_rect(320, 120, 0, 360);
        const std::vector<uint8_t> picture = board_.screen();
        editor_used_ = false;
        board_.clear_calls();
        open_editor(escape);
        ASSERT_EQ(board_.count("alloc"), 0u) << graph;
        EXPECT_EQ(editor_.panel_store, store);
        ASSERT_EQ(board_.screen(), picture) << graph;
    }
}

TEST_F(EditorTest, ArrowsMoveTheRunWithinItsLimits) {
    // Current colour (9, 8, 7): painting loads "9 8 7 8".
    const struct {
        const char* name;
        int16_t first, last;
        uint8_t arrow;
        int16_t first_after, last_after;
        std::vector<std::string> calls;
    } cases[] = {
        {"up_extends", 1, 1, up, 1, 2, {"set_palette_entry 2 9 8 7 8", "set_color 2", column(2)}},
        {"up_at_250", 10, 250, up, 10, 250, {}},
        {"down_shrinks_and_marks",
         10,
         12,
         down,
         10,
         11,
         {default_load(12), "set_color 12", column(12), "set_color 255", column(11)}},
        {"down_at_one_entry", 7, 7, down, 7, 7, {}},
        {"left_shifts",
         10,
         12,
         left,
         9,
         11,
         {default_load(12), "set_color 12", column(12), "set_palette_entry 9 9 8 7 8", "set_color 9", column(9)}},
        {"left_at_1", 1, 5, left, 1, 5, {}},
        // The entry leaving on the left is restored with intensity 0.
        {"right_shifts",
         10,
         12,
         right,
         11,
         13,
         {"set_palette_entry 13 9 8 7 8", "set_color 13", column(13), "set_palette_entry 10 0 15 245 0", "set_color 10",
          column(10)}},
        {"right_at_250", 200, 250, right, 200, 250, {}},
        {"other_extended_code", 10, 12, 0x3B, 10, 12, {}},
    };
    editor_.cur_red = 9;
    editor_.cur_green = 8;
    editor_.cur_blue = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor_.run_first = c.first;
        editor_.run_last = c.last;
        EXPECT_EQ(key_calls(extended(c.arrow)), c.calls);
        EXPECT_EQ(editor_.run_first, c.first_after);
        EXPECT_EQ(editor_.run_last, c.last_after);
        EXPECT_EQ(board_.screen(), picture_);
    }
}

TEST_F(EditorTest, ArrowScanCodesTypedPlainlyAreIgnored) {
    // 'H', 'P', 'K' and 'M' are the scan codes of the arrows; only K means
    // anything plainly (commit), and with a black colour it only writes the table.
    editor_.run_first = editor_.run_last = 5;
    EXPECT_EQ(key_calls("HPMxq\r"), std::vector<std::string>{});
    EXPECT_EQ(editor_.run_first, 5);
    EXPECT_EQ(editor_.run_last, 5);
}

TEST_F(EditorTest, RaisingAndLoweringStepTheBarAndRepaintTheRun) {
    editor_.run_first = 10;
    editor_.run_last = 12;
    // r from 0 draws only the column at panel_x + 6, then the preview and the run.
    std::vector<std::string> paint = {"set_palette_entry 255 1 0 0 0",
                                      "set_palette_entry 10 1 0 0 0",
                                      "set_palette_entry 11 1 0 0 0",
                                      "set_palette_entry 12 1 0 0 0",
                                      "set_color 255",
                                      "fill_rect 2 21 35 390"};
    std::vector<std::string> expected = {"set_color 251", "draw_line 26 416 26 426"};
    expected.insert(expected.end(), paint.begin(), paint.end());
    EXPECT_EQ(key_calls("r"), expected);
    EXPECT_EQ(editor_.cur_red, 1);

    // R erases the column of the present value, then lowers it; at 0 only the repainting remains.
    editor_.cur_green = 2;
    std::vector<std::string> lowered = key_calls("GGG");
    const std::vector<std::string> lowering_start = {"set_color 0", "draw_line 27 430 27 440",
                                                     "set_palette_entry 255 1 1 0 1"};
    ASSERT_EQ(lowered.size(), 3 * 6u + 4u) << testing::PrintToString(lowered);
    EXPECT_EQ(std::vector<std::string>(lowered.begin(), lowered.begin() + 3), lowering_start);
    EXPECT_EQ(lowered[8], "set_color 0");
    EXPECT_EQ(lowered[9], "draw_line 26 430 26 440");
    EXPECT_EQ(lowered[16], "set_palette_entry 255 1 0 0 0");  // at 0: no bar call
    EXPECT_EQ(editor_.cur_green, 0);

    // b at 255 changes no value and draws no bar column, but still paints.
    editor_.cur_blue = 255;
    std::vector<std::string> at_limit = key_calls("b");
    ASSERT_FALSE(at_limit.empty());
    EXPECT_EQ(at_limit[0], "set_palette_entry 255 1 0 255 0");
    EXPECT_EQ(board_.count("draw_line"), 251u) << "only the panel's lines";
    EXPECT_EQ(editor_.cur_blue, 255);
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(EditorTest, ComponentKeysPreviewAndOnlyKCommits) {
    // The run 10..20 shows (3, 0, 0) after r r r; the Palette keeps its colours until k.
    editor_.run_first = 10;
    editor_.run_last = 20;
    open_editor("rrr" + escape);
    for (int entry : {10, 15, 20, 255}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(shown(entry).red, 3);
        EXPECT_EQ(shown(entry).green, 0);
        EXPECT_EQ(shown(entry).blue, 0);
    }
    EXPECT_EQ(shown(21).green, 26);  // outside the run: its own colour
    EXPECT_EQ(palette_, default_palette());

    open_editor("k" + escape);
    for (int entry = 10; entry <= 20; ++entry) EXPECT_EQ(palette_[static_cast<size_t>(entry)], (Rgb{3, 0, 0}));
    EXPECT_EQ(palette_[9], default_palette()[9]);
    EXPECT_EQ(palette_[21], default_palette()[21]);

    // Moving on: the uncommitted colour leaves entry 21, the committed one stays in entry 10.
    open_editor(std::string("g") + extended(right) + extended(left) + extended(left) + escape);
    EXPECT_EQ(editor_.run_first, 9);
    EXPECT_EQ(shown(21).green, 26);
    EXPECT_EQ(shown(10).red, 3);
    EXPECT_EQ(shown(10).green, 1);  // 10 came back into the run with the new colour
    EXPECT_EQ(palette_[10], (Rgb{3, 0, 0}));
    // The preview entry is never stored into the table.
    EXPECT_EQ(palette_[255], (Rgb{0, 0, 0}));
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(EditorTest, CommitOfARunOfOneEntryAndItsEmptyFill) {
    editor_.run_first = editor_.run_last = 42;
    editor_.cur_blue = 1;
    std::vector<std::string> calls = key_calls("rk");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "fill_rect 0 21 67 390");
    EXPECT_EQ(palette_[42], (Rgb{1, 0, 1}));
    EXPECT_EQ(palette_[41], default_palette()[41]);
    EXPECT_EQ(palette_[43], default_palette()[43]);
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(EditorTest, DownMarksTheNewLastColumnInThePreviewColour) {
    // No component key yet: entry 255 is black, so the marked column shows black.
    editor_.run_first = 1;
    editor_.run_last = 3;
    console_.type(extended(down));
    // Look at the panel while it is open: the next poll finds the keyboard ended.
    bool looked = false;
    console_.when(
        [this, &looked] {
            if (editor_.run_last != 2 || looked) return false;
            looked = true;
            EXPECT_EQ(board_.pixel(25 + 2, 400), 255);
            EXPECT_EQ(board_.pixel(25 + 3, 400), 3);
            EXPECT_EQ(shown(255).red + shown(255).green + shown(255).blue, 0);
            return true;
        },
        "");
    ASSERT_TRUE(edit());
    EXPECT_TRUE(looked);
    EXPECT_EQ(board_.screen(), picture_);
}

TEST_F(EditorTest, EndedKeyboardAndInterruptLeaveAsEsc) {
    open_editor("r");  // no Esc: the script ends
    EXPECT_EQ(editor_.cur_red, 1);
    EXPECT_EQ(board_.calls().back(), "copy_rect 271 76 0 0 20 385");
    EXPECT_EQ(board_.screen(), picture_);

    // A key whose extended code never comes.
    open_editor(std::string(1, '\0'));
    EXPECT_EQ(board_.calls().back(), "copy_rect 271 76 0 0 20 385");

    // An interrupt: keys still waiting are left unread.
    install_interrupt_handlers();
    ::raise(SIGINT);
    open_editor("rrr" + escape);
    clear_interrupt();
    EXPECT_EQ(editor_.cur_red, 1);
    EXPECT_EQ(board_.calls().back(), "copy_rect 271 76 0 0 20 385");
    EXPECT_EQ(board_.screen(), picture_);
}

TEST(EditorIdle, KeyLoopsSleepWhileNoKeyIsWaiting) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    int sink = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    test::RecordingBoard board;
    CountingConsole console(pipe_ends[0], sink);
    BoardConfig board_config{};
    board.board_get_config(board_config);
    Palette palette = default_palette();
    EditorState editor;
    bool editor_used = false;
    // Nothing for a while, then the blend, nothing again, Esc from the blend and from the editor.
    std::thread typist([&] {
        for (const char* code : {"s", "\x1b", "\x1b"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            ASSERT_EQ(::write(pipe_ends[1], code, 1), 1);
        }
    });
    EXPECT_TRUE(palette_editor(board, console, editor, palette, board_config, editor_used));
    typist.join();
    EXPECT_LT(console.polls, 100);
    EXPECT_EQ(board.count("copy_rect"), 2u);  // saved and restored
    ::close(pipe_ends[1]);
    ::close(pipe_ends[0]);
    ::close(sink);
}

}  // namespace
}  // namespace orv
