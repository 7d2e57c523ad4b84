// Exploring in one sitting, in-process: at a terminal a named zoom becomes
// the graph shown and the command loop goes on with it; B goes back to the
// graph it was zoomed from, as if that were opened by name; a zoom keeps
// its colours. Prepared input keeps the flow of one zoom, its name and the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "board/memory_board.h"
#include "palette/palette.h"
#include "storage/graph_lock.h"
#include "storage/graph_notes.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string spiral_answers = "-0.5\n0\n3\n1\n";
const char* const naming_prompt = "Enter a name for the new graph:";

std::string notes_text(const std::string& name) {
    const Bytes bytes = read_bytes(name + ".notes");
    return std::string(bytes.begin(), bytes.end());
}

// The rows of the board's screen in raster file order: the bottom row first.
Bytes screen_rows(const MemoryBoard& board) {
    Bytes rows;
    for (int y = 479; y >= 0; --y)
        for (int x = 0; x < 640; ++x) rows.push_back(board.pixel(x, y));
    return rows;
}

bool has_notice(const orv::Run& run, const std::string& text) {
    return std::find(run.notices.begin(), run.notices.end(), text) != run.notices.end();
}

// A memory board whose picture someone sees, as in a window, while it is in
// graphics mode.
class ShownBoard : public MemoryBoard {
public:
    bool shown = false;
    bool visible() const override { return shown && in_graphics_mode(); }
};

// One session of the program on a memory board, its keys typed step by
// step, each once the step before it has been typed and its own moment has
// come (the scan would take keys typed ahead).
class Session {
public:
    explicit Session(bool at_terminal, bool picture_seen = false) {
        board_.shown = picture_seen;
        program_.console.set_interactive(at_terminal);
        program_.run.zoom_pause = nullptr;
    }
    Session& type(const std::string& codes) {
        program_.console.type(codes);
        return *this;
    }
    // Codes typed in the command loop over the graph of that name.
    Session& in_loop_over(const std::string& graph, const std::string& codes) {
        return when([this, graph] { return in_command_loop() && program_.run.graph_name == graph; }, codes);
    }
    // A name typed at the zoomed graph's name prompt.
    Session& at_naming(const std::string& name) {
        return when([this] { return program_.console.row_text(12).find(naming_prompt) != std::string::npos; },
                    name + "\n");
    }
    Session& when(std::function<bool()> moment, const std::string& codes) {
        const size_t index = steps_++;
        program_.console.when(
            [taken = taken_, index, moment = std::move(moment)] {
                if (*taken != index || !moment()) return false;
                ++*taken;
                return true;
            },
            codes);
        return *this;
    }
    int start(const std::vector<std::string>& args = {}) { return program_.start(args); }
    bool in_command_loop() const {
        const orv::Run& run = program_.run;
        return board_.in_graphics_mode() && !run.files.grf_stream.is_open() && !run.zoom_committed &&
               program_.console.row_text(21).starts_with("Over the picture:");
    }
    // Every step was typed.
    bool finished() const { return *taken_ == steps_; }

    MemoryBoard& board() { return board_; }
    ProgramRun& program() { return program_; }

private:
    ShownBoard board_;
    ProgramRun program_{board_};
    std::shared_ptr<size_t> taken_ = std::make_shared<size_t>(0);
    size_t steps_ = 0;
};

// The graph spiral, complete, made by a session of its own.
void make_spiral(const std::string& mode = "f") {
    Session session(false);
    session.type("spiral\n" + spiral_answers);
    ASSERT_EQ(session.start({mode}), 0);
}

// A zoom of a stored graph made with prepared input, as references.
void zoom_by_pipe(const std::string& from, const std::string& keys, const std::string& name,
                  const std::string& mode = "f") {
    Session session(false);
    session.in_loop_over(from, keys).at_naming(name);
    ASSERT_EQ(session.start({mode, from}), 0);
    ASSERT_TRUE(session.finished());
}

using ExploringTest = TemporaryDirectoryTest;

// Two zooms and back twice in one sitting: each zoom is named and taken on
// (its files those a zoom by prepared input makes), B shows the graph zoomed
// from as stored, without computing anything, and Esc ends with the
// summary of the graph shown then.
TEST_F(ExploringTest, ZoomAfterZoomAndBackTwiceInOneSitting) {
    Session session(true);
    session.type("spiral\n" + spiral_answers)
        .in_loop_over("spiral", "lg")
        .at_naming("z1")
        .in_loop_over("z1", "l6g")
        .at_naming("z2")
        .in_loop_over("z2", "B")
        .in_loop_over("z1", "b")
        .in_loop_over("spiral", "\x1b");
    // The complete graphs shown again must not be written: their times stay old.
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    bool aged = false;
    session.program().console.when(
        [&] {
            if (aged || !file_exists("z2.prm")) return false;
            for (const char* name : {"spiral.prm", "spiral.grf", "z1.prm", "z1.grf"})
                EXPECT_EQ(::utimensat(AT_FDCWD, name, old_times, 0), 0);
            return aged = true;
        },
        "");
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(session.finished());
    const orv::Run& run = session.program().run;
    EXPECT_EQ(run.graph_name, "spiral");
    EXPECT_EQ(session.program().console.row_text(8), std::string(29, ' ') + "Graph: spiral");
    EXPECT_EQ(screen_rows(session.board()), read_bytes("spiral.grf"));
    for (const char* name : {"spiral.prm", "spiral.grf", "z1.prm", "z1.grf"}) {
        struct stat status {};
        ASSERT_EQ(::stat(name, &status), 0);
        EXPECT_EQ(status.st_mtim.tv_sec, 1000000000) << name << " was written when it was shown again";
    }
    EXPECT_EQ(notes_text("z1"), "escape_test = sum\nparent = spiral\nparent_box = 256 192 128 96\n");
    EXPECT_EQ(notes_text("z2"), "escape_test = sum\nparent = z1\nparent_box = 266 192 128 96\n");
    EXPECT_FALSE(file_exists("last.prm"));
    EXPECT_FALSE(file_exists("z1.rgb")) << "default colours are not written";

    zoom_by_pipe("spiral", "lg", "r1");
    zoom_by_pipe("r1", "l6g", "r2");
    for (const char* extension : {".prm", ".grf"}) {
        EXPECT_EQ(read_bytes(std::string("z1") + extension), read_bytes(std::string("r1") + extension));
        EXPECT_EQ(read_bytes(std::string("z2") + extension), read_bytes(std::string("r2") + extension));
    }
    // Nothing stays locked: the graphs of the sitting open again.
    GraphLock lock;
    for (const char* name : {"spiral.prm", "z1.prm", "z2.prm"})
        EXPECT_EQ(lock.acquire(name, false).outcome, GraphLock::Outcome::held) << name;
}

// Prepared input keeps one zoom per run: the name, the summary, the end;
// what comes after the name is never read.
TEST_F(ExploringTest, PreparedInputEndsWithTheNamedZoom) {
    make_spiral();
    Session session(false);
    session.in_loop_over("spiral", "lg")
        .when([&] { return session.program().console.row_text(12).find(naming_prompt) != std::string::npos; },
              "z1\nlgB\x1b");
    ASSERT_EQ(session.start({"f", "spiral"}), 0);
    EXPECT_EQ(session.program().run.graph_name, "z1");
    EXPECT_TRUE(session.program().console.row_text(8).ends_with("Graph: z1"));
    EXPECT_GE(session.program().console.codes_left(), 4u);
    EXPECT_FALSE(file_exists("last.prm"));
}

// A graph stopped half-way and zoomed from: B takes it up again as its
// name would, and computes the rows it lacks, exactly.
TEST_F(ExploringTest, BackToAGraphStoppedHalfWayComputesTheRest) {
    make_spiral();
    const Bytes whole = read_bytes("spiral.grf");
    for (const char* extension : {".prm", ".grf", ".notes"}) fs::remove(std::string("spiral") + extension);

    Session session(true);
    const orv::Run& run = session.program().run;
    session.type("spiral\n" + spiral_answers)
        .when([&run] { return run.params.rows_done == 200; }, "\x1b")
        .in_loop_over("spiral", "lg")
        .at_naming("z1")
        .in_loop_over("z1", "b")
        .in_loop_over("spiral", "\x1b");
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(session.finished());
    EXPECT_EQ(read_bytes("spiral.grf"), whole);
    EXPECT_EQ(decode_record(read_bytes("spiral.prm").data()).rows_done, rows_done_complete);
    EXPECT_EQ(screen_rows(session.board()), whole);
}

// Where B cannot go back, a line says why and the graph shown stays, its
// picture as it was.
TEST_F(ExploringTest, WhereThereIsNoWayBackALineSaysWhy) {
    const struct {
        const char* label;
        const char* graph;  // opened by name, then B
        std::function<void()> change;
        const char* line;
    } cases[] = {
        {"no parent", "spiral", [] {}, "spiral was not zoomed from another graph: there is nothing to go back to."},
        {"parent gone", "z1",
         [] {
             for (const char* extension : {".prm", ".grf", ".notes"}) fs::remove(std::string("spiral") + extension);
         },
         "z1 was zoomed from spiral, which is no longer here. z1 stays on the screen."},
        {"parent damaged", "z1", [] { fs::resize_file("spiral.prm", 10); },
         "Cannot go back to spiral: The record of graph spiral is damaged"},
        {"parent in use", "z1", [] {}, "Cannot go back to spiral: spiral is open in another Orvantis."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TemporaryDirectory directory;
        make_spiral();
        zoom_by_pipe("spiral", "lg", "z1");
        c.change();
        GraphLock other;
        if (std::string(c.label) == "parent in use") {
            ASSERT_EQ(other.acquire("spiral.prm", false).outcome, GraphLock::Outcome::held);
        }
        const Bytes shown = read_bytes(std::string(c.graph) + ".grf");
        Session session(true);
        session.in_loop_over(c.graph, "b\x1b");
        ASSERT_EQ(session.start({"f", c.graph}), 0);
        EXPECT_NE(session.program().console.transcript().find(c.line), std::string::npos)
            << session.program().console.transcript();
        EXPECT_EQ(session.program().run.graph_name, c.graph);
        EXPECT_EQ(screen_rows(session.board()), shown);
    }
}

// A zoom keeps the colours it was rendered in: when they are not the
// default ones, its palette file is written at naming, and the console
// says so. Colours changed in the editor on a graph that B leaves are
// offered for saving first.
TEST_F(ExploringTest, ColoursGoWithTheZoomAndAreOfferedWhenBLeavesAGraph) {
    make_spiral();
    Palette ember = default_palette();
    for (int entry = 1; entry < 250; ++entry)
        ember[static_cast<size_t>(entry)] = Rgb{200, 20, static_cast<uint8_t>(entry)};
    ember[255] = Rgb{};  // as every palette is loaded
    const std::array<uint8_t, 768> colours = palette_to_bytes(ember);
    write_bytes("spiral.rgb", Bytes(colours.begin(), colours.end()));

    Session session(true);
    session.in_loop_over("spiral", "lg")
        .at_naming("z1")
        .in_loop_over("z1", "prk\x1b")  // the editor: one colour raised and committed
        .in_loop_over("z1", "b")
        .when([&] { return session.program().console.row_text(12).find("save the graph colors") != std::string::npos; },
              "y")
        .in_loop_over("spiral", "\x1b");
    ASSERT_EQ(session.start({"f", "spiral"}), 0);
    ASSERT_TRUE(session.finished());
    const orv::Run& run = session.program().run;
    EXPECT_TRUE(has_notice(run, "z1 keeps the colours it was made in: they are saved in z1.rgb."));
    // What was saved at B: the colours of the zoom with entry 1 as the editor committed it.
    Bytes saved = read_bytes("z1.rgb"), expected(colours.begin(), colours.end());
    ASSERT_EQ(saved.size(), 768u);
    EXPECT_NE(Bytes(saved.begin() + 3, saved.begin() + 6), Bytes(expected.begin() + 3, expected.begin() + 6));
    saved.erase(saved.begin() + 3, saved.begin() + 6);
    expected.erase(expected.begin() + 3, expected.begin() + 6);
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(run.palette, ember) << "spiral came back in its own colours";

    // In the default colours nothing is written.
    zoom_by_pipe("z1", "lg", "z2");
    fs::remove("z1.rgb");
    zoom_by_pipe("z1", "lg", "z3");
    EXPECT_TRUE(file_exists("z2.rgb"));
    EXPECT_FALSE(file_exists("z3.rgb"));
    // last is a name like any other: the zoom kept there keeps its colours.
    zoom_by_pipe("z2", "lg", "last");
    EXPECT_EQ(read_bytes("last.rgb"), read_bytes("z2.rgb"));
}

// Where the picture is seen, the question B asks about colours painted and
// not committed says they are not saved, and an Esc there does not take
// the picture away: the graph gone back to is shown, and the run goes on.
TEST_F(ExploringTest, TheColourQuestionAtBLeavesThePictureOnTheBoard) {
    make_spiral();
    zoom_by_pipe("spiral", "lg", "z1");
    Session session(true, true);
    session
        .in_loop_over("z1", "pr\x1b")  // one colour raised in the editor, not committed
        .in_loop_over("z1", "b")
        .when(
            [&] {
                return session.program().console.row_text(14).find("Colours painted in the editor") !=
                       std::string::npos;
            },
            "\x1bn")
        .in_loop_over("spiral", "\x1b");
    ASSERT_EQ(session.start({"f", "z1"}), 0);
    EXPECT_TRUE(session.finished());
    EXPECT_FALSE(file_exists("z1.rgb"));
    EXPECT_EQ(screen_rows(session.board()), read_bytes("spiral.grf")) << "spiral's picture is on the board";
}

// A zoom that stores nothing at a terminal (the work files cannot be
// had) puts the graph shown back on the board, and the run goes on.
TEST_F(ExploringTest, AZoomThatStoresNothingPutsThePictureBack) {
    make_spiral();
    fs::create_directory("last.prm");
    Session session(true);
    bool box_left = false;
    session.in_loop_over("spiral", "lg")
        .when([&] { return box_left = session.in_command_loop() && session.program().run.notices.size() == 1; },
              "\x1b");
    EXPECT_EQ(session.start({"f", "spiral"}), 1);
    EXPECT_TRUE(box_left);
    EXPECT_EQ(screen_rows(session.board()), read_bytes("spiral.grf"));
    EXPECT_EQ(session.program().run.graph_name, "spiral");
    EXPECT_TRUE(session.program().console.row_text(8).ends_with("Graph: spiral"));
}

// When no name can come at the zoomed graph's prompt, the run ends with
// the graph in the work files, as prepared input does.
TEST_F(ExploringTest, InputEndingAtTheNamePromptEndsTheRun) {
    make_spiral();
    Session session(true);
    session.in_loop_over("spiral", "lg");
    ASSERT_EQ(session.start({"f", "spiral"}), 0);
    const orv::Run& run = session.program().run;
    EXPECT_EQ(run.graph_name, "last");
    EXPECT_TRUE(has_notice(run, "No name was given: the new graph stays in last.prm and last.grf."));
    EXPECT_EQ(notes_text("last"), "escape_test = sum\nparent = spiral\nparent_box = 256 192 128 96\n");
    EXPECT_TRUE(session.program().console.row_text(8).ends_with("Graph: last"));
}

// A graph made with the square test and opened with the sum test's letter
// goes on with its own test, and so do its zooms.
TEST_F(ExploringTest, AZoomUsesTheTestTheGraphShownWasMadeWith) {
    make_spiral("s");
    zoom_by_pipe("spiral", "lg", "reference", "s");
    Session session(true);
    session.in_loop_over("spiral", "lg").at_naming("z1").in_loop_over("z1", "\x1b");
    ASSERT_EQ(session.start({"f", "spiral"}), 0);
    EXPECT_TRUE(has_notice(session.program().run, "spiral was made with the square test; it goes on with it."));
    EXPECT_EQ(read_bytes("z1.grf"), read_bytes("reference.grf"));
    EXPECT_EQ(GraphNotes::parse(notes_text("z1")).escape_test(), NotedTest::square);
}

// A zoom that becomes a deep graph is taken on like any other, and B from
// it comes back to the standard graph it was zoomed from.
TEST_F(ExploringTest, BackFromADeepZoomToTheStandardGraph) {
    Session session(true);
    session.type("edge\n-0.743643887037151\n0.131825904205330\n5e-13\n1\n")
        .in_loop_over("edge", "lg")
        .at_naming("z1")
        .in_loop_over("z1", "b")
        .in_loop_over("edge", "\x1b");
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(session.finished());
    EXPECT_TRUE(file_exists("z1.deep"));
    EXPECT_FALSE(file_exists("z1.prm"));
    EXPECT_EQ(notes_text("z1"), "escape_test = sum\nparent = edge\nparent_box = 256 192 128 96\n");
    const orv::Run& run = session.program().run;
    EXPECT_EQ(run.graph_name, "edge");
    EXPECT_EQ(run.format, RecordFormat::standard);
    EXPECT_EQ(screen_rows(session.board()), read_bytes("edge.grf"));
    EXPECT_TRUE(session.program().console.row_text(8).ends_with("Graph: edge"));
}

}  // namespace
}  // namespace orv::test
