// A session as a person runs it: the command line's graph name, the notes
// on the first screen, and the summary a view can be typed back from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "render/view_geometry.h"
#include "storage/graph_params.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "support/answers.h"
#include "support/text_match.h"

namespace orv::test {
namespace {

GraphParams read_record(const std::string& name) {
    std::vector<uint8_t> bytes = read_bytes(name + ".prm");
    return bytes.size() == record_size ? decode_record(bytes.data()) : GraphParams{};
}

// A view far outside the set: every point escapes at once.

using SessionTest = TemporaryDirectoryTest;

TEST_F(SessionTest, SecondArgumentOpensTheGraphWithoutTheBrowser) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(quick_answers);
    EXPECT_EQ(program.start({"f", "quick"}), 0);
    EXPECT_FALSE(contains(program.console.transcript(), "Available Graphs"));
    EXPECT_EQ(file_size("quick.grf"), 480 * 640);

    // A stored graph opens the same way; a name that cannot be used brings
    // up the browser with the reason, and the name typed there is taken.
    MemoryBoard again;
    ProgramRun reopened(again);
    EXPECT_EQ(reopened.start({"f", "quick"}), 0);
    EXPECT_TRUE(contains(reopened.console.row_text(8), "Graph: quick"));

    MemoryBoard third;
    ProgramRun refused(third);
    refused.console.type(std::string("quick\n"));
    EXPECT_EQ(refused.start({"f", "sub/graph"}), 0);
    EXPECT_TRUE(contains(refused.console.transcript(), "Available Graphs"));
    EXPECT_TRUE(contains(refused.console.transcript(), "slash"));
    EXPECT_EQ(refused.run.graph_name, "quick");
}

TEST_F(SessionTest, FirstScreenSaysWhatTheUserShouldKnow) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.set_screen_size(70, 20);
    program.run.remarks.push_back("No window: there is no display; the picture is kept headless.");
    bool seen_on_first_screen = false;
    program.console.when(
        [&] {
            seen_on_first_screen = contains(program.console.row_text(25), "No window: there is no display") &&
                                   contains(program.console.row_text(2), "This terminal is 70 x 20");
            return true;
        },
        std::string("g\n") + quick_answers);
    EXPECT_EQ(program.start(), 0);
    EXPECT_TRUE(seen_on_first_screen);
    // The remark stays under the summary.
    EXPECT_TRUE(contains(program.console.row_text(18) + program.console.row_text(19), "No window"));
}

// Before anything is computed the screen says what the name holds: a new
// graph on the parameter screen, a stored one how much of it is stored.
TEST_F(SessionTest, TheScreenSaysWhatTheNameHoldsBeforeAnythingIsComputed) {
    {
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("part\n-0.5\n0\n3\n1\n");
        const orv::Run& run = program.run;
        program.console.when([&run] { return run.params.rows_done == 200; }, "\x1b");
        ASSERT_EQ(program.start(), 0);
        EXPECT_TRUE(contains(program.console.transcript(), "New graph part"));
    }
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"part", "part: 199 of 480 rows stored; the other 281 are computed now."},
        {"part", "part: complete, all 480 rows are stored."},
        {"quick", "quick: complete, all 480 rows are stored."},
    };
    MemoryBoard quick_board;
    ProgramRun quick(quick_board);
    quick.console.type(std::string("quick\n") + quick_answers);
    ASSERT_EQ(quick.start(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(std::string(c.name) + "\n");
        std::string first_row_drawn;
        program.console.when(
            [&] { return board.in_graphics_mode() && !(first_row_drawn = program.console.row_text(14)).empty(); }, "");
        ASSERT_EQ(program.start(), 0);
        EXPECT_EQ(first_row_drawn, c.line);
        EXPECT_FALSE(contains(program.console.transcript(), "New graph"));
    }
}

// Esc where the name would begin ends the program: nothing is made, not
// even when the name on the command line was refused first.
TEST_F(SessionTest, EscAtTheEmptyNamePromptEndsTheRunMakingNothing) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"f", "sub/graph"}}) {
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("\x1bspiral\n-0.5\n0\n3\n1\n");
        EXPECT_EQ(program.start(args), 0);
        EXPECT_TRUE(contains(program.console.transcript(), "No graph was opened; nothing was made."));
        EXPECT_TRUE(std::filesystem::is_empty("."));
        EXPECT_FALSE(board.in_graphics_mode());
    }
}

TEST(CoordinateText, ReadsBackAsTheSameDouble) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {-0.5, "-0.5000000000"},  // exact in the fixed form: it stays
        {3.0, "3.0000000000"},
        {-0.743643887037151, "-0.743643887037151"},
        {3.90625e-11, "3.90625e-11"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e300, "1e+300"},  // exact in the fixed form too, but 300 digits long
        {-1.2345678901234567e-100, "-1.2345678901234567e-100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coordinate_text(c.value), c.text);
        EXPECT_EQ(std::strtod(coordinate_text(c.value).c_str(), nullptr), c.value) << c.text;
    }
}

// The summary keeps the fixed form at its place and shows the exact form
// beside it only where the fixed form reads back as another double; a
// value too long for its row goes on below it and moves the rest down,
// all within 80 columns.
TEST(Summary, FixedFormAtItsPlaceAndTheExactOneBesideItWhereNeeded) {
    const struct {
        double re, im, size;
        std::vector<std::pair<int, std::string>> rows;  // row -> its text from column 25 on
    } cases[] = {
        {-0.5,
         -0.0,
         3.0,
         {{10, "Real Center: -0.5000000000"},
          {12, "Imag Center: -0.0000000000"},
          {14, "Size:        3.0000000000"},
          {16, "Scaling:     2"}}},
        {-0.743643887037151,
         0.1318259042,
         3.90625e-11,
         {{10, "Real Center: -0.7436438870  (-0.743643887037151)"},
          {12, "Imag Center: 0.1318259042"},
          {14, "Size:        0.0000000000  (3.90625e-11)"}}},
        // The longest shortest form.
        {-1.2345678901234567e-100,
         0.0,
         1.0,
         {{10, "Real Center: -0.0000000000  (-1.2345678901234567e-100)"}, {12, "Imag Center: 0.0000000000"}}},
        // 1e40 reads back exactly, in 52 characters: two rows, and the
        // imaginary part keeps its row.
        {1e40,
         2.0,
         1.0,
         {{10, "Real Center: 10000000000000000303786028427003666890752."},
          {11, "             0000000000"},
          {12, "Imag Center: 2.0000000000"}}},
        // Three rows: the imaginary part moves down a row, the rest keep theirs.
        {1e80,
         2.0,
         1.0,
         {{12, "             00000000"},
          {13, "Imag Center: 2.0000000000"},
          {14, "Size:        1.0000000000"},
          {16, "Scaling:     2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.re << " " << c.im << " " << c.size);
        MemoryBoard board;
        ScriptedConsole console;
        orv::Run run(board, console);
        run.graph_name = "g";
        run.params = GraphParams{500, rows_done_complete, c.size, c.re, c.im};
        run.view.scaling = 2;
        show_summary(run);
        for (const auto& [row, text] : c.rows) {
            std::string shown = console.text_at(25, row, 80);
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(shown, text) << row;
        }
        for (int row = 1; row <= 25; ++row) EXPECT_LT(console.row_text(row).size(), 80u) << row;
        EXPECT_EQ(console.transcript().find("Rows stored"), std::string::npos);
    }
}

// A graph that is not complete says how many of its rows are stored.
TEST_F(SessionTest, StoppedGraphSaysHowManyRowsAreStored) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(std::string("stopped\n") + quick_answers + "\033");
    ASSERT_EQ(program.start(), 0);
    EXPECT_EQ(program.console.row_text(18).substr(24), "Rows stored: 1 of 480");
}

// The summary of a zoom a little below what "%1.10f" shows, typed into a
// new graph at the same multiplier, gives the same picture byte for byte.
TEST_F(SessionTest, SummaryOfAZoomTypedBackGivesTheSamePicture) {
    MemoryBoard board;
    ProgramRun program(board);
    program.run.zoom_pause = nullptr;
    program.console.type("start\n-0.743643887037151\n0.131825904205330\n1e-7\n1\n");
    const orv::Run& run = program.run;
    program.console.when(
        [&run] { return run.params.rows_done == rows_done_complete && !run.files.grf_stream.is_open(); },
        "l-----------66668g");
    program.console.when([&] { return run.zoom_committed && !board.in_graphics_mode(); }, "deep\n");
    ASSERT_EQ(program.start(), 0);
    // The exact form in brackets where there is one.
    auto value_of = [&](int row) {
        const std::string line = program.console.row_text(row);
        if (const size_t exact = line.find('('); exact != std::string::npos)
            return line.substr(exact + 1, line.find(')') - exact - 1);
        return line.substr(line.find(':') + 1);
    };
    const std::string re = value_of(10), im = value_of(12), size = value_of(14);
    EXPECT_TRUE(contains(size, "e-")) << size;  // not "0.0000000000"

    MemoryBoard typed_board;
    ProgramRun typed(typed_board);
    typed.console.type("typed\n" + re + "\n" + im + "\n" + size + "\n1\n");
    ASSERT_EQ(typed.start(), 0);
    EXPECT_EQ(typed.run.params, read_record("deep"));
    EXPECT_TRUE(read_bytes("typed.grf") == read_bytes("deep.grf"));
}

// Views so fine against their centre that the doubles their columns and
// rows are held in bend the picture are announced before they render, at
// parameter entry and at a zoom commit, with what the grid does; they
// still render.
TEST(PrecisionLimit, ViewsFinerThanDoublesResolveCleanly) {
    const struct {
        double re, im, size;
        const char* notice;  // empty: none
    } cases[] = {
        {-0.5, 0.0, 3.0, ""},
        // A step of about 19 000, 190, 19 and 1.9 units of the last place of
        // 0.74; the last rounds to 2 units, a grid 6.6% wider than the view.
        {-0.743643887037151, 0.131825904205330, 1e-9, ""},
        {-0.743643887037151, 0.131825904205330, 1e-11, ""},
        {-0.743643887037151, 0.131825904205330, 1e-12, ""},
        {-0.743643887037151, 0.131825904205330, 1e-13, "stretched or squeezed against its view by up to 6.6%."},
        {1.0, 0.0, 480 * 0x1p-52, ""},  // a step of one unit of the last place: an exact grid
        {1.0, 0.0, 480 * 0x1.8p-52, "stretched or squeezed against its view by up to 33.3%."},
        {1.0, 0.0, 1e-15, "neighbouring pixels share their coordinates, so the picture shows bands."},
        {0.0, 0.0, 1e-300, ""},  // near 0 the doubles are dense
        {-0.5, 0.0, 0.0, ""},    // one point: its pixels are meant to coincide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.re << " " << c.im << " " << c.size);
        GraphParams params{250, 0, c.size, c.re, c.im};
        ViewGeometry view;
        set_view_geometry(view, params);
        const std::string notice = precision_notice(grid_quality(view));
        EXPECT_EQ(grid_quality(view).degraded, *c.notice != '\0');
        if (*c.notice == '\0') EXPECT_EQ(notice, "");
        else EXPECT_TRUE(contains(notice, c.notice)) << notice;
    }
}

// Pixels 9.4 units in the last place apart, which the grid rounds to 9: a
// picture stretched by 4.1%, but not yet a deep graph (which begins below 4).
TEST_F(SessionTest, ViewFinerThanDoublesIsAnnouncedAndStillRenders) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("fine\n1\n0\n1e-12\n1\n");
    EXPECT_EQ(program.start(), 0);
    EXPECT_TRUE(contains(program.console.transcript(), "stretched or squeezed against its view by up to 4.1%."))
        << program.console.transcript();
    EXPECT_EQ(file_size("fine.grf"), 480 * 640);
}

// The render shows the graph and the share done on the bottom line, and the
// line is cleared when the render ends.
TEST_F(SessionTest, RenderShowsItsProgressOnTheBottomLine) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(std::string("progress\n") + quick_answers);
    std::string during;
    program.console.when(
        [&] {
            if (program.run.params.rows_done < 3) return false;
            during = program.console.row_text(25);
            return true;
        },
        "");
    std::string after = "unset";
    program.console.when(
        [&] {
            if (program.run.params.rows_done != rows_done_complete || program.run.files.grf_stream.is_open())
                return false;
            after = program.console.row_text(25);
            return true;
        },
        "");
    EXPECT_EQ(program.start(), 0);
    EXPECT_EQ(during, "Rendering progress: 0% (1 of 480 rows)");
    EXPECT_EQ(after, "");
}

// Where the board is seen (a window), a committed zoom's picture stays
// until a key, with a line that says so; the name is asked after it.
// Where the board is seen and a person types, the zoomed picture stays
// until a key, saying how far the zoom got, and the window's title names
// the zoom while it renders; keys that came in advance go straight on to
// the name, so a name piped in is never taken for that key.
TEST_F(SessionTest, ZoomedPictureStaysUntilAKeyWhereAPersonSeesTheBoard) {
    struct SeenBoard : MemoryBoard {
        bool visible() const override { return in_graphics_mode(); }
        void set_caption(const std::string& caption) override { captions.push_back(caption); }
        std::vector<std::string> captions;
    };
    struct PipedConsole : ScriptedConsole {
        bool typed_by_a_person() const override { return false; }
    };
    const struct {
        bool piped;
        const char* during_zoom;  // typed once the zoom renders
        const char* message;      // on the bottom line while it waits; empty: it does not
        long rows;
    } cases[] = {
        {false, "", "Zoomed graph ready: press any key to name it.", 480},
        {false, "\033", "Zoom stopped after 1 row: press any key to name it.", 1},
        {true, "", "", 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TemporaryDirectory directory;
        SeenBoard board;
        PipedConsole piped;
        ScriptedConsole typed;
        ScriptedConsole& console = c.piped ? piped : typed;
        orv::Run run(board, console);
        run.zoom_pause = nullptr;
        console.type(std::string("wide\n") + quick_answers);
        console.when([&run] { return run.params.rows_done == rows_done_complete && !run.files.grf_stream.is_open(); },
                     "lg");
        if (*c.during_zoom != '\0')
            console.when([&run] { return run.zoom_committed && run.files.grf_stream.is_open(); }, c.during_zoom);
        bool waited_in_graphics = false;
        if (*c.message != '\0')
            console.when(
                [&] {
                    if (console.row_text(25) != c.message) return false;
                    waited_in_graphics = board.in_graphics_mode() && !run.files.grf_stream.is_open();
                    return true;
                },
                " ");
        // Piped, the name comes as soon as the zoom (of size 0.2) is rendered.
        const auto zoom_rendered = [&run] { return run.params.size < 1.0 && !run.files.grf_stream.is_open(); };
        console.when([&] { return run.zoom_committed && (c.piped ? zoom_rendered() : !board.in_graphics_mode()); },
                     "zoomed\n");
        EXPECT_EQ(run_program(run, {}), 0);
        EXPECT_EQ(waited_in_graphics, *c.message != '\0');
        EXPECT_EQ(run.graph_name, "zoomed");
        EXPECT_EQ(file_size("zoomed.grf"), c.rows * 640);
        EXPECT_NE(std::find(board.captions.begin(), board.captions.end(), "zoom of wide — 0%"), board.captions.end());
    }
}

}  // namespace
}  // namespace orv::test
