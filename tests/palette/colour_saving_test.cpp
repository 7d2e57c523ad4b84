// The palette editor inside the whole program: the colour-saving question
// of the closing dialogue, a palette file that cannot be written, board
// memory that runs out at the first opening, and the user's story of
// recolouring three entries and saving them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "board/memory_board.h"
#include "palette/cycle.h"
#include "palette/palette.h"
#include "storage/graph_params.h"
#include "support/colour_cycling.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"
#include "support/text_match.h"

namespace orv::test {
namespace {

// A view far outside the set: every point escapes at once, so it renders in no time.
const std::string quick_view = "q\n10\n10\n1\n1\n";
const std::string default_view = "g\n-0.5\n0\n3\n1\n";
const std::string up_arrow("\0\x48", 2);
const char* const question = "Do you wish to save the graph colors? (Y/N)";

// Releases codes once the first render is over and its files are closed,
// so that they reach the command loop rather than the scan.
std::function<bool()> after_render(const orv::Run& run) {
    return [&run] { return run.params.rows_done == rows_done_complete && !run.files.grf_stream.is_open(); };
}

Palette palette_from(const std::vector<uint8_t>& bytes) {
    Palette palette{};
    palette_from_bytes(palette, bytes.data(), bytes.size());
    return palette;
}

std::vector<uint8_t> palette_bytes(const Palette& palette) {
    std::array<uint8_t, 768> bytes = palette_to_bytes(palette);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

using ColourSavingTest = TemporaryDirectoryTest;

TEST_F(ColourSavingTest, AnswersToTheSaveQuestion) {
    const struct {
        const char* name;
        std::string answer;
        bool saved;
    } cases[] = {
        {"small_n", "n", false},
        {"capital_n", "N", false},
        {"small_y", "y", true},
        {"capital_y", "Y", true},
        {"other_keys_ignored_then_y", std::string("x\r\x1bq") + std::string(1, '\0') + "Hy", true},
        {"other_keys_ignored_then_n", "1 an", false},
        {"keyboard_ends", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(quick_view);
        program.console.when(after_render(program.run), "P\x1b\x1b" + c.answer);
        EXPECT_EQ(program.start(), 0);
        EXPECT_TRUE(contains(program.console.transcript(), question));
        EXPECT_EQ(file_exists("q.rgb"), c.saved);
        if (c.saved) {
            EXPECT_EQ(read_bytes("q.rgb"), palette_bytes(default_palette()));
        }
        EXPECT_EQ(program.console.text_at(30, 8, 8), "Graph: q");
    }
}

TEST_F(ColourSavingTest, APaletteFileThatCannotBeWrittenIsReported) {
    ASSERT_EQ(::mkdir("q.rgb", 0755), 0);  // a directory in the way of the palette file
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(quick_view);
    program.console.when(after_render(program.run), "P\x1b\x1by");
    EXPECT_EQ(program.start(), 1) << "a colour save that failed ends the run with status 1";
    EXPECT_TRUE(contains(program.console.transcript(), "The colors were not saved: q.rgb: Is a directory."))
        << program.console.transcript();
    ASSERT_FALSE(program.run.notices.empty());
    EXPECT_TRUE(contains(program.run.notices.front(), "q.rgb cannot be read")) << "the directory was not read";
    EXPECT_TRUE(contains(program.run.notices.back(), "q.rgb"));
    // The summary follows and keeps both messages in view below it.
    EXPECT_EQ(program.console.text_at(30, 8, 8), "Graph: q");
    std::string below;
    for (int row = 18; row <= 25; ++row) below += program.console.row_text(row) + "\n";
    EXPECT_TRUE(contains(below, "cannot be read")) << below;
    EXPECT_TRUE(contains(below, "not saved")) << below;
    EXPECT_EQ(file_size("q.grf"), 640L * 480);
}

TEST_F(ColourSavingTest, BoardMemoryRunningOutEndsTheProgramInTextMode) {
    RecordingBoard board;
    board.fail_alloc();
    ProgramRun program(board);
    program.console.type(quick_view);
    program.console.when(after_render(program.run), "Pry\x1b\x1by");
    EXPECT_EQ(program.start(), 255);
    EXPECT_FALSE(board.in_graphics_mode());
    const std::vector<std::string>& calls = board.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "alloc 20596");
    EXPECT_EQ(calls.back(), "set_videomode 0 0x0003");
    const std::string& transcript = program.console.transcript();
    EXPECT_TRUE(transcript.size() >= 24 &&
                transcript.compare(transcript.size() - 24, 24, "memory allocation failed") == 0)
        << transcript;
    EXPECT_FALSE(contains(transcript, question));
    EXPECT_FALSE(file_exists("q.rgb"));
    // The graph rendered before the editor was opened is stored whole.
    EXPECT_EQ(file_size("q.grf"), 640L * 480);
}

// Render the default view, open the editor, take entries 1..3 into the
// run, raise red three times, commit, leave, end and save.
TEST_F(ColourSavingTest, RecolourThreeEntriesAndSaveThem) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(default_view);
    program.console.when(after_render(program.run), "P" + up_arrow + up_arrow + "rrrk\x1b\x1by");
    ASSERT_EQ(program.start(), 0);

    Palette expected = default_palette();
    for (int entry = 1; entry <= 3; ++entry) expected[static_cast<size_t>(entry)] = Rgb{3, 0, 0};
    EXPECT_EQ(read_bytes("g.rgb"), palette_bytes(expected));
    for (int entry : {1, 2, 3, 255}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(board.palette_entry(entry).red, 3);
        EXPECT_EQ(board.palette_entry(entry).green, 0);
        EXPECT_EQ(board.palette_entry(entry).blue, 0);
    }
    EXPECT_EQ(board.palette_entry(4).green, 9);

    // The same view rendered without the editor: not a trace of the panel.
    std::vector<uint8_t> reference;
    {
        TemporaryDirectory other;
        MemoryBoard reference_board;
        ProgramRun reference_run(reference_board);
        reference_run.console.type(default_view);
        reference_run.console.when(after_render(reference_run.run), "\x1b");
        ASSERT_EQ(reference_run.start(), 0);
        EXPECT_FALSE(file_exists("g.rgb"));
        reference = reference_board.screen();
    }
    EXPECT_TRUE(board.screen() == reference) << "the picture changed under the panel";
}

// C in the command loop cycles the colours by the clock: Enter keeps them
// and the closing dialogue offers them for saving, as after a commit (the
// file then holds exactly the Palette, the default colours rotated by the
// ticks); Esc puts the colours back and nothing is asked.
TEST_F(ColourSavingTest, ColoursKeptFromCyclingAreOfferedForSaving) {
    const struct {
        const char* name;
        std::string keys;  // after a second of cycling at 20 ticks a second, to the end
        bool asked;
        std::optional<int> saved_offset;
    } cases[] = {
        {"enter_keeps_and_y_saves", "\r\x1by", true, 20},
        {"small_c_and_n", "\r\x1bn", true, std::nullopt},
        {"esc_restores_and_asks_nothing", "\x1b\x1b", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        DrivenClock clock;
        program.run.cycle_clock = &clock;
        program.console.type(quick_view);
        program.console.when(after_render(program.run), std::string(c.name).starts_with("small") ? "c" : "C");
        program.console.when([&clock] { return clock.now >= 1000; }, c.keys);
        EXPECT_EQ(program.start(), 0);
        EXPECT_EQ(contains(program.console.transcript(), question), c.asked);
        EXPECT_EQ(file_exists("q.rgb"), c.saved_offset.has_value());
        if (c.saved_offset) {
            EXPECT_EQ(read_bytes("q.rgb"), palette_bytes(rotated_default(*c.saved_offset)));
        }
        // The board shows the Palette again after Esc, the kept colours after Enter.
        const Palette shown = c.asked ? rotated_default(20) : default_palette();
        for (int entry : {1, 100, 249})
            EXPECT_EQ(board.palette_entry(entry).red, shown[static_cast<size_t>(entry)].red) << entry;
    }
}

// Colours painted and not committed are not saved: the question says so,
// and where the picture is seen it shows the committed colours while the
// question stands.
TEST_F(ColourSavingTest, PaintedColoursThatAreNotCommittedAreNamedUnderTheQuestion) {
    struct SeenBoard : MemoryBoard {
        bool visible() const override { return in_graphics_mode(); }
    };
    const struct {
        const char* name;
        std::string editor_keys;
        bool seen;
        bool note;
    } cases[] = {
        {"painted_in_a_window", up_arrow + "rrr", true, true},
        {"painted_headless", up_arrow + "rrr", false, true},
        {"committed", up_arrow + "rrrk", true, false},
        {"nothing_painted", "", true, false},
    };
    const char* const note = "Colours painted in the editor and not committed are not";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        SeenBoard seen_board;
        MemoryBoard headless_board;
        MemoryBoard& board = c.seen ? seen_board : headless_board;
        ProgramRun program(board);
        program.console.type(quick_view);
        program.console.when(after_render(program.run), "P" + c.editor_keys + "\x1b\x1b");
        bool graphics_at_question = false;
        Rgb entry_2_at_question;
        program.console.when(
            [&] {
                if (!contains(program.console.row_text(12), question)) return false;
                graphics_at_question = board.in_graphics_mode();
                entry_2_at_question = Rgb{board.palette_entry(2).red, board.palette_entry(2).green,
                                          board.palette_entry(2).blue};
                return true;
            },
            "y");
        EXPECT_EQ(program.start(), 0);
        EXPECT_EQ(contains(program.console.transcript(), note), c.note);
        EXPECT_EQ(graphics_at_question, c.seen && c.note);
        const Palette saved = palette_from(read_bytes("q.rgb"));
        if (c.seen) {
            EXPECT_EQ(entry_2_at_question, saved[2]);
        }
        const Rgb expected_2 = std::string(c.name) == "committed" ? Rgb{3, 0, 0} : default_palette()[2];
        EXPECT_EQ(saved[2], expected_2);
    }
}

}  // namespace
}  // namespace orv::test
