// The main job end to end: a new graph named at the prompt, its parameters
// entered, rendered on the board, stored, then the command loop, the
// closing dialogue and the summary. The whole program runs in-process on a
// scripted console and a memory board in a fresh working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "storage/graph_params.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"
#include "support/answers.h"
#include "support/text_match.h"

namespace orv::test {
namespace {

// A memory board that counts how often each pixel is plotted and how often
// pixels are read back (only the zoom box does that), and lets a test act while a given pixel is plotted (to
// press a key in the middle of a row).
class ScenarioBoard : public MemoryBoard {
public:
    void board_draw_point(int16_t x, int16_t y) override {
        if (x >= 0 && y >= 0 && x < screen_width && y < screen_height)
            ++plots[static_cast<size_t>(y) * screen_width + static_cast<size_t>(x)];
        MemoryBoard::board_draw_point(x, y);
        if (on_point) on_point(x, y);
    }
    uint32_t board_get_pixel(int16_t x, int16_t y) override {
        ++pixel_reads;
        return MemoryBoard::board_get_pixel(x, y);
    }

    std::vector<uint16_t> plots = std::vector<uint16_t>(static_cast<size_t>(screen_width) * screen_height, 0);
    size_t pixel_reads = 0;
    std::function<void(int16_t, int16_t)> on_point;
};

// The standard view, and a view far outside the set where every point
// escapes at once, which renders in no time whatever the multiplier.

GraphParams stored_record(const std::string& name) {
    std::vector<uint8_t> bytes = read_bytes(name + ".prm");
    EXPECT_EQ(bytes.size(), record_size);
    if (bytes.size() != record_size) return GraphParams{};
    return decode_record(bytes.data());
}

// The raster file holds screen row 479 first; each stored row must be the
// row the board shows.
void expect_raster_matches_screen(const std::string& name, const MemoryBoard& board, int rows) {
    std::vector<uint8_t> raster = read_bytes(name + ".grf");
    ASSERT_EQ(raster.size(), static_cast<size_t>(rows) * row_bytes);
    for (int k = 0; k < rows; ++k) {
        int screen_row = 479 - k;
        ASSERT_TRUE(std::equal(raster.begin() + k * 640, raster.begin() + (k + 1) * 640,
                               board.screen().begin() + screen_row * 640))
            << "file row " << k;
    }
}

bool directory_is_empty() { return std::filesystem::is_empty("."); }

// Releases codes once the first render is over: its files are closed, so
// the codes reach the command loop rather than the scan.
std::function<bool()> after_render(const orv::Run& run) {
    return [&run] { return run.params.rows_done == rows_done_complete && !run.files.grf_stream.is_open(); };
}

using NewGraphTest = TemporaryDirectoryTest;

TEST_F(NewGraphTest, NewGraphIsCreatedRenderedAndStored) {
    ScenarioBoard board;
    ProgramRun program(board);
    ScriptedConsole& console = program.console;

    // The browser and the name prompt, seen when the name is asked for.
    std::vector<std::string> browser;
    console.when(
        [&] {
            browser = {console.text_at(30, 1, 8), console.text_at(10, 4, 57), console.text_at(32, 12, 15),
                       console.text_at(25, 24, 17)};
            return true;
        },
        "spiral\n");
    // The parameter screen and the files, seen when the first answer is asked for.
    long prm_size = -2, grf_size = -2;
    std::vector<std::string> parameter_screen;
    console.when(
        [&] {
            if (console.text_at(20, 10, 21) != "Enter the Real Center") return false;
            prm_size = file_size("spiral.prm");
            grf_size = file_size("spiral.grf");
            parameter_screen = {console.text_at(30, 1, 8), console.row_text(24)};
            return true;
        },
        standard_answers);

    EXPECT_EQ(program.start(), 0);

    EXPECT_EQ(browser,
              (std::vector<std::string>{"Orvantis", "[--------------------Available Graphs-------------------]",
                                        "No graphs found", "Enter Graph Name "}));
    EXPECT_EQ(prm_size, 0);
    EXPECT_EQ(grf_size, 0);
    EXPECT_EQ(parameter_screen, (std::vector<std::string>{"ORVANTIS", ""}));

    EXPECT_EQ(stored_record("spiral"), (GraphParams{250, 481, 3.0, -0.5, 0.0}));
    expect_raster_matches_screen("spiral", board, 480);
    EXPECT_TRUE(std::all_of(board.plots.begin(), board.plots.end(), [](uint16_t n) { return n == 1; }));
    auto [lowest, highest] = std::minmax_element(board.screen().begin(), board.screen().end());
    EXPECT_EQ(*lowest, 1);
    EXPECT_EQ(*highest, 250);
    EXPECT_EQ(board.pixel(320, 239), 250);  // the centre lies in the set
    EXPECT_EQ(board.pixel(0, 0), 1);        // a corner escapes at the first step

    EXPECT_FALSE(board.in_graphics_mode());
    EXPECT_FALSE(program.run.editor_used);
    EXPECT_FALSE(contains(console.transcript(), "Do you wish"));
    EXPECT_EQ(console.text_at(30, 8, 13), "Graph: spiral");
    EXPECT_EQ(console.text_at(25, 10, 26), "Real Center: -0.5000000000");
    EXPECT_EQ(console.text_at(25, 12, 25), "Imag Center: 0.0000000000");
    EXPECT_EQ(console.text_at(25, 14, 25), "Size:        3.0000000000");
    EXPECT_EQ(console.text_at(25, 16, 14), "Scaling:     1");
    EXPECT_EQ(console.row_text(17), "");
    EXPECT_EQ(console.row_text(15), "");
}

// With multiplier k > 1 points escaping in fewer than k steps get colour 0;
// points reaching the limit still get 250.
TEST_F(NewGraphTest, MultiplierAboveOneGivesColourZero) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("spiral\n-0.5\n0\n3\n2\n");
    EXPECT_EQ(program.start(), 0);
    EXPECT_EQ(stored_record("spiral"), (GraphParams{500, 481, 3.0, -0.5, 0.0}));
    EXPECT_EQ(board.pixel(0, 0), 0);
    EXPECT_EQ(board.pixel(320, 239), 250);
    EXPECT_EQ(*std::max_element(board.screen().begin(), board.screen().end()), 250);
    expect_raster_matches_screen("spiral", board, 480);
}

// The multiplier as the summary and the record show it, "%i" rules included.
TEST_F(NewGraphTest, MultiplierRuleReachesRecordAndSummary) {
    const struct {
        const char* answer;
        int16_t max_iter;
        const char* summary;
    } cases[] = {
        {"1", 250, "Scaling:     1"},    {"10", 2500, "Scaling:     10"}, {"0", 250, "Scaling:     1"},
        {"-3", 250, "Scaling:     1"},   {"11", 250, "Scaling:     1"},   {"0x3", 750, "Scaling:     3"},
        {"010", 2000, "Scaling:     8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(std::string("quick\n10\n10\n1\n") + c.answer + "\n");
        EXPECT_EQ(program.start(), 0);
        EXPECT_EQ(stored_record("quick").max_iter, c.max_iter);
        EXPECT_EQ(program.console.row_text(16), std::string(24, ' ') + c.summary);
    }
}

// Esc typed while a given screen row is computed: the row is finished,
// drawn and stored, the record counts it, and the command loop ends at
// once without a question.
TEST_F(NewGraphTest, EscDuringTheRenderStopsAfterTheRow) {
    const struct {
        int16_t row;  // screen row being computed when the codes come
        std::string codes;
        int16_t rows_done;
    } cases[] = {
        {479, "\x1b", 2},                      // the first row
        {300, "\x1b", 181},                    // rows 479..300 done
        {0, "\x1b", 481},                      // during the last row: a complete graph
        {400, "\x1bx", 481},                   // another key after Esc: not a stop
        {400, std::string("\0\x48", 2), 481},  // an arrow alone: not a stop
        {400, "\x1b\x1b", 81},                 // the last key read is Esc
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " codes " << testing::PrintToString(c.codes));
        TemporaryDirectory directory;
        ScenarioBoard board;
        ProgramRun program(board);
        bool pressed = false;
        board.on_point = [&](int16_t x, int16_t y) {
            if (!pressed && y == c.row && x == 320) {
                program.console.type(c.codes);
                pressed = true;
            }
        };
        // Never fires: while it is pending the keyboard has not ended, so a
        // command loop that waited for a key would use it up.
        program.console.when([] { return false; }, "");
        program.console.type(std::string("spiral\n") + standard_answers);

        EXPECT_EQ(program.start(), 0);
        int rows = c.rows_done - 1;
        EXPECT_EQ(stored_record("spiral"), (GraphParams{250, c.rows_done, 3.0, -0.5, 0.0}));
        expect_raster_matches_screen("spiral", board, rows);
        for (int y = 0; y < 480; ++y) {
            uint16_t expected = y >= 480 - rows ? 1 : 0;
            ASSERT_EQ(std::count(board.plots.begin() + y * 640, board.plots.begin() + (y + 1) * 640, expected), 640)
                << "screen row " << y;
        }
        EXPECT_FALSE(board.in_graphics_mode());
        EXPECT_EQ(program.console.text_at(30, 8, 13), "Graph: spiral");
        EXPECT_FALSE(contains(program.console.transcript(), "Do you wish"));
        if (c.rows_done < 481) {
            EXPECT_EQ(program.run.last_key, key_escape);
            EXPECT_FALSE(program.console.keyboard_ended()) << "the command loop waited for a key";
        }
    }
}

// What each code does in the command loop, typed after the render.
TEST_F(NewGraphTest, CommandLoopCodes) {
    const std::string down_arrow("\0\x50", 2), up_arrow("\0\x48", 2);
    const struct {
        std::string codes;
        bool editor;  // the palette editor was opened: the save question follows
        bool zoom;    // the zoom box was shown
    } cases[] = {
        {"P\x1b\x1bn", true, false},
        {"p\x1b\x1bn", true, false},
        {down_arrow + "\x1b\x1bn", true, false},  // the scan code of Down is 'P'
        {"L\x1b\x1b", false, true},
        {"l\x1b\x1b", false, true},
        {"xH\r" + up_arrow + "K" + std::string(1, '\0') + "\x1b", false, false},
        {"xH\r" + up_arrow + "qP\x1b\x1bn", true, false},  // other codes do not end the loop
        {"", false, false},                                // end of input ends it as Esc
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.codes));
        TemporaryDirectory directory;
        ScenarioBoard board;
        ProgramRun program(board);
        program.console.type(std::string("quick\n") + quick_answers);
        program.console.when(after_render(program.run), c.codes);
        EXPECT_EQ(program.start(), 0);
        EXPECT_EQ(program.run.editor_used, c.editor);
        EXPECT_EQ(contains(program.console.transcript(), "Do you wish to save the graph colors? (Y/N)"), c.editor);
        EXPECT_EQ(board.pixel_reads > 0, c.zoom);
        expect_raster_matches_screen("quick", board, 480);  // the picture is restored
        EXPECT_FALSE(program.run.zoom_committed);
        EXPECT_FALSE(file_exists("quick.rgb"));  // the question was answered n
        EXPECT_EQ(program.console.text_at(30, 8, 12), "Graph: quick");
    }
}

TEST(ModeLetter, FirstCharacterOfTheFirstArgument) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        char letter;
    } cases[] = {
        {{}, 'f'}, {{"s"}, 's'}, {{"square"}, 's'}, {{"S"}, 'S'}, {{""}, '\0'}, {{"f"}, 'f'}, {{"x", "s"}, 'x'},
    };
    for (const auto& c : cases) EXPECT_EQ(mode_letter_from(c.args), c.letter) << testing::PrintToString(c.args);
}

// Only a small s picks the square test. The view of size 3.75 centred on
// (-0.5, 0) has a step of exactly 2^-7, so pixel (192, 239) is exactly
// -1.5 + 0i, which escapes at 6 with the square test and never with the sum.
TEST_F(NewGraphTest, ModeLetterPicksTheEscapeTest) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        uint8_t colour;
    } cases[] = {{{}, 250}, {{"s"}, 6}, {{"square"}, 6}, {{"S"}, 250}, {{""}, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("edge\n-0.5\n0\n3.75\n1\n");
        EXPECT_EQ(program.start(c.args), 0);
        EXPECT_EQ(board.pixel(192, 239), c.colour);
        EXPECT_EQ(read_bytes("edge.grf")[240 * 640 + 192], c.colour);
        // The notes keep the test, which the record cannot hold.
        const std::vector<uint8_t> notes = read_bytes("edge.notes");
        EXPECT_EQ(std::string(notes.begin(), notes.end()),
                  c.colour == 6 ? "escape_test = square\n" : "escape_test = sum\n");
    }
}

// The board start-up in order, then the palette, then the pixels from the
// bottom left, two commands each, and text mode at the end.
TEST_F(NewGraphTest, BoardCallsInOrder) {
    RecordingBoard board;
    ProgramRun program(board);
    program.console.type(std::string("quick\n") + quick_answers);
    EXPECT_EQ(program.start(), 0);
    const std::vector<std::string>& calls = board.calls();
    ASSERT_EQ(calls.size(), 3u + 256u + 2u * 307200u + 1u);
    EXPECT_EQ(calls[0], "set_videomode -1 0x8001");
    EXPECT_EQ(calls[1], "get_config");
    EXPECT_EQ(calls[2], "is_implemented 0x3C0C");
    EXPECT_EQ(calls[3], "set_palette_entry 0 0 0 0 0");
    EXPECT_EQ(calls[4], "set_palette_entry 1 0 6 254 6");
    EXPECT_EQ(calls[3 + 249], "set_palette_entry 249 0 254 6 254");
    EXPECT_EQ(calls[3 + 250], "set_palette_entry 250 255 0 175 0");
    EXPECT_EQ(calls[3 + 255], "set_palette_entry 255 0 0 0 0");
    EXPECT_EQ(calls[259], "set_color 1");
    EXPECT_EQ(calls[260], "draw_point 0 479");
    EXPECT_EQ(calls[262], "draw_point 1 479");
    EXPECT_EQ(calls[259 + 2 * 640 + 1], "draw_point 0 478");
    EXPECT_EQ(calls[calls.size() - 2], "draw_point 639 0");
    EXPECT_EQ(calls.back(), "set_videomode 0 0x0003");
}

TEST_F(NewGraphTest, GraphicsModeFailureEndsTheRunWithTheFilesEmpty) {
    RecordingBoard board;
    board.fail_graphics_mode();
    ProgramRun program(board);
    program.console.type(std::string("spiral\n") + standard_answers);
    EXPECT_EQ(program.start(), 255);
    EXPECT_TRUE(contains(program.console.transcript(), "Set_videomode failed -- graphics card error"));
    EXPECT_EQ(file_size("spiral.prm"), 0);
    EXPECT_EQ(file_size("spiral.grf"), 0);
    EXPECT_EQ(board.count("draw_point"), 0u);
    EXPECT_FALSE(contains(program.console.transcript(), "Graph: spiral"));
}

TEST_F(NewGraphTest, PrimitivesFailureReturnsToTextMode) {
    RecordingBoard board;
    board.fail_install_primitives(true, -5);
    ProgramRun program(board);
    program.console.type(std::string("spiral\n") + standard_answers);
    EXPECT_EQ(program.start(), 255);
    EXPECT_TRUE(contains(program.console.transcript(), "install_primitives failed -- error -5"));
    EXPECT_FALSE(board.in_graphics_mode());
    EXPECT_EQ(board.calls(), (std::vector<std::string>{"set_videomode -1 0x8001", "get_config", "is_implemented 0x3C0C",
                                                       "install_primitives", "set_videomode 0 0x0003"}));
}

// Names that would reach outside the directory, hide the files or not fit
// the file name are refused in one line and asked for again. (A control
// code cannot be typed into a name: it ends the word before it.)
TEST_F(NewGraphTest, BadNamesAreAskedAgain) {
    const std::string names[] = {"abcdefghijklmnop", "a/b", "/tmp/x", ".hidden", ".."};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(name + "\n");
        std::string message;
        int prompts = 0;
        program.console.when(
            [&] {
                const std::string& transcript = program.console.transcript();
                for (size_t at = transcript.find("Enter Graph Name "); at != std::string::npos;
                     at = transcript.find("Enter Graph Name ", at + 1))
                    ++prompts;
                message = program.console.row_text(25);
                return true;
            },
            "");
        EXPECT_NE(program.start(), 0);  // the input ends at the second prompt
        EXPECT_EQ(prompts, 2);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_TRUE(directory_is_empty());
        EXPECT_FALSE(file_exists(name + ".prm"));
        EXPECT_FALSE(board.in_graphics_mode());
    }
}

// The longest name that fits is taken.
TEST_F(NewGraphTest, FifteenCharacterNameIsTaken) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(std::string("abcdefghijklmno\n") + quick_answers);
    EXPECT_EQ(program.start(), 0);
    EXPECT_EQ(file_size("abcdefghijklmno.prm"), 28);
    EXPECT_EQ(file_size("abcdefghijklmno.grf"), 307200);
}

// The input ends at each prompt in turn: a short message, a failure status
// and none of the empty files the run made; other files stay.
TEST_F(NewGraphTest, EndOfInputAtEachPrompt) {
    const char* const inputs[] = {"", "spiral\n", "spiral\n-0.5\n", "spiral\n-0.5\n0\n", "spiral\n-0.5\n0\n3\n"};
    for (const char* input : inputs) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        TemporaryDirectory directory;
        write_bytes("other.grf", {1, 2, 3});
        write_bytes("empty.prm", {});
        RecordingBoard board;
        ProgramRun program(board);
        program.console.type(input);
        int status = program.start();
        EXPECT_NE(status, 0);
        EXPECT_NE(status, 255);
        EXPECT_TRUE(contains(program.console.transcript(), "input ended"));
        EXPECT_FALSE(file_exists("spiral.prm"));
        EXPECT_FALSE(file_exists("spiral.grf"));
        EXPECT_EQ(file_size("other.grf"), 3);
        EXPECT_TRUE(file_exists("empty.prm"));
        EXPECT_EQ(board.count("draw_point"), 0u);
        EXPECT_FALSE(board.in_graphics_mode());
    }
}

}  // namespace
}  // namespace orv::test
