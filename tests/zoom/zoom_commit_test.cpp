// The zoom commit: the arithmetic of the new view, and whole runs of the
// program that zoom, render into the work files and name the new graph.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/run.h"
#include "board/memory_board.h"
#include "support/scripted_console.h"
#include "storage/graph_params.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"
#include "zoom/zoom.h"

namespace orv {
namespace {

// Most tests here queue a whole session before running it: plain answers first, then predicate and
// key pairs that release input when the run reaches a given state. The program then runs to its
// end on a recording board, and the checks compare its exit status, run state, files on disk,
// board calls and console text. Predicates read the same board and run that the program changes,
// so a script must be complete before start() is called. Tests that loop over cases build a new
// directory, board and program for each one. Two smaller tests call the view arithmetic and the
// one-second pause directly.
struct ViewCase {
    const char* name;
    double re_center, im_center, size;
    // Left edge, top edge, width and height in screen pixels; the corner may lie off the screen.
    BoxState box;
    double expected_re, expected_im, expected_size;
};

// The centre pixel is x + width / 2, y + height / 2 in whole pixels, and one pixel spans size /
// 480 in both directions. For moved_right_once, 266 + 64 = 330 is 10 pixels right of 320, so the
// real part grows by 10 * 3.75 / 480 = 0.078125 to -0.421875. Screen y runs downward, so a box
// moved up gets a larger imaginary part. The new size is the old one times height / 480: 3.75 * 96
// / 480 = 0.75.
TEST(ZoomedView, CentreAndSizeFromTheBox) {
    const std::vector<ViewCase> cases = {
        {"default_box_zooms_five_fold", -0.5, 0.0, 3.75, {256, 192, 128, 96}, -0.5, 0.0, 0.75},
        {"moved_right_once", -0.5, 0.0, 3.75, {266, 192, 128, 96}, -0.421875, 0.0, 0.75},
        {"moved_up_once", -0.5, 0.0, 3.75, {256, 182, 128, 96}, -0.5, 0.078125, 0.75},
        {"largest_box_keeps_the_view", -0.5, 0.0, 3.75, {0, 0, 640, 480}, -0.5, 0.0, 3.75},
        // cx 262, cy 197: 58 steps left, 43 up; the size becomes 10/480.
        {"smallest_box", -0.5, 0.0, 3.75, {256, 192, 13, 10}, -0.953125, 0.3359375, 0.078125},
        // A box wholly off the screen still has a centre, outside the old view.
        {"box_off_the_screen", 0.0, 0.0, 3.75, {-1000, 1000, 128, 96}, -1256.0 / 128, -808.0 / 128, 0.75},
        // Rounded once from the 64-bit significand; evaluated in double the
        // real part and the size would each come out one unit lower or higher.
        {"rounded_once",
         -0x1.f861681bf0c3p-3,
         0x1.8p-4,
         0x1.ac987b8c16a1ap+0,
         {337, 0, 592, 444},
         0x1.b0dd71c3faecbp-1,
         0x1.409425106d308p-3,
         0x1.8c737247fb558p+0},
    };
    for (const ViewCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        ZoomedView view = zoomed_view(test_case.re_center, test_case.im_center, test_case.size, test_case.box);
        // The comparison is exact on purpose: a tolerance would hide the one-unit rounding
        // differences that the rounded_once case looks for.
        EXPECT_EQ(view.re_center, test_case.expected_re);
        EXPECT_EQ(view.im_center, test_case.expected_im);
        EXPECT_EQ(view.size, test_case.expected_size);
    }
}

// Whole runs: a new graph "g1" at -0.5 + 0i, size 3.75, multiplier 1, then
// the zoom keys once the command loop polls, then a name once the board is
// back in text mode.
class ZoomRunTest : public test::TemporaryDirectoryTest {
protected:
    // The replacement pause returns at once, so these runs do not wait, and it counts its calls so
    // that a test can tell whether a commit reached the pause.
    void SetUp() override {
        program_.run.zoom_pause = [this](Board&) {
            ++pauses_;
            if (!typed_in_pause_.empty()) program_.console.type(typed_in_pause_);
        };
    }

    // True once the first render is over and the command loop is polling.
    bool in_command_loop() const {
        // A closed raster stream tells the command loop from the render, which is also in graphics
        // mode. The zoom_committed test keeps this false after a commit, when the zoomed render
        // has finished but the board has not yet left graphics mode.
        return board_.in_graphics_mode() && !program_.run.files.grf_stream.is_open() && !program_.run.zoom_committed;
    }
    // Text mode alone is not enough, because the opening questions are also asked before the board
    // enters graphics mode.
    bool at_closing_dialogue() const { return program_.run.zoom_committed && !board_.in_graphics_mode(); }

    // Queues input and runs nothing, so it must come before program_.start(). The default answers
    // are the graph name, real centre, imaginary centre, size and multiplier, in that order; the
    // name argument may hold several lines when a test expects refusals.
    void start_graph(const std::string& keys, const std::string& name,
                     const std::string& answers = "g1\n-0.5\n0\n3.75\n1\n") {
        program_.console.type(answers);
        program_.console.when([this] { return in_command_loop(); }, keys);
        program_.console.when([this] { return at_closing_dialogue(); }, name);
    }

    // A record of the wrong length is reported and replaced by a default GraphParams, so
    // decode_record never reads past a short buffer. EXPECT is used because gtest's ASSERT macros
    // cannot return from a function that yields a value.
    GraphParams record_of(const std::string& file) const {
        std::vector<uint8_t> bytes = test::read_bytes(file);
        EXPECT_EQ(bytes.size(), record_size) << file;
        return bytes.size() == record_size ? decode_record(bytes.data()) : GraphParams{};
    }

    test::RecordingBoard board_;
    // Declaration order matters: program_ is built on board_, and run_ below refers into program_,
    // so both must follow what they refer to.
    test::ProgramRun program_{board_};
    orv::Run& run_ = program_.run;
    std::string typed_in_pause_;
    int pauses_ = 0;
};

// The two predicates copy the screen just before they return true, which gives one picture from
// before L is typed and one from after the box is gone. The last Esc then ends the command loop.
TEST_F(ZoomRunTest, LThenEscLeavesThePicturePixelForPixel) {
    std::vector<uint8_t> before, after;
    program_.console.type("g1\n-0.5\n0\n3.75\n1\n");
    program_.console.when(
        [this, &before] {
            if (!in_command_loop()) return false;
            before = board_.screen();
            return true;
        },
        "L\x1b");
    program_.console.when(
        [this, &after] {
            // The command loop state looks the same before and after the zoom box, so the second
            // copy also waits until no key is left in last_key.
            if (!in_command_loop() || run_.last_key != key_none) return false;
            after = board_.screen();
            return true;
        },
        "\x1b");
    EXPECT_EQ(program_.start(), 0);
    // Without these two checks, predicates that never fired would leave two empty vectors, which
    // compare equal.
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(before == after);
    EXPECT_FALSE(run_.zoom_committed);
    EXPECT_FALSE(test::file_exists("last.prm"));
    EXPECT_FALSE(test::file_exists("last.grf"));
    EXPECT_EQ(pauses_, 0);
    // rows_done is one more than the number of stored rows, so a complete graph of 480 rows reads
    // 481.
    EXPECT_EQ(record_of("g1.prm").rows_done, 481);
}

// The key l opens the box, 6 moves it ten pixels right and g commits it. The expected centre is
// therefore that of the moved_right_once case above.
TEST_F(ZoomRunTest, CommitRendersTheBoxedViewAndNamesIt) {
    start_graph("l6g", "zoomed\n");
    EXPECT_EQ(program_.start(), 0);

    EXPECT_EQ(pauses_, 1);
    EXPECT_EQ(run_.params.re_center, -0.421875);
    EXPECT_EQ(run_.params.im_center, 0.0);
    EXPECT_EQ(run_.params.size, 0.75);
    EXPECT_EQ(run_.params.max_iter, 250);
    EXPECT_EQ(run_.graph_name, "zoomed");

    // The work files became the new graph, complete and resumable.
    EXPECT_FALSE(test::file_exists("last.prm"));
    EXPECT_FALSE(test::file_exists("last.grf"));
    GraphParams stored = record_of("zoomed.prm");
    // The fields are max_iter, rows_done, size, real centre and imaginary centre; 250 is
    // multiplier 1 times 250.
    EXPECT_EQ(stored, (GraphParams{250, 481, 0.75, -0.421875, 0.0}));
    // The raster holds one byte per pixel, 640 to a row.
    EXPECT_EQ(test::file_size("zoomed.grf"), 480L * 640);
    EXPECT_EQ(record_of("g1.prm").rows_done, 481);

    // The screen was cleared to colour 0 before the new render began.
    std::vector<std::string> calls = board_.calls();
    auto fill = std::find(calls.begin(), calls.end(), "fill_rect 640 480 0 0");
    // This must stop the test on failure, since the next lines dereference the neighbours of fill.
    ASSERT_NE(fill, calls.end());
    EXPECT_EQ(*(fill - 1), "set_color 0");
    // The first raster byte is the colour of the first point drawn, at x 0 and y 479, so the file
    // starts with the bottom row of the screen.
    EXPECT_EQ(*(fill + 1), "set_color " + std::to_string(test::read_bytes("zoomed.grf")[0]));
    EXPECT_EQ(*(fill + 2), "draw_point 0 479");

    EXPECT_EQ(program_.console.text_at(30, 8, 13), "Graph: zoomed");
    EXPECT_EQ(program_.console.row_text(16).substr(24), "Scaling:     1");
}

// A box equal to the screen has its centre at 320, 240 and height 480, so the view must come back
// unchanged. Each + adds 2 to the height, digits move the box by 10 pixels and arrows by 1, which
// is why reaching the exact corner takes both.
TEST_F(ZoomRunTest, LargestBoxAtTheCornerRendersTheSameViewAgain) {
    std::string keys = "l";
    for (int i = 0; i < 192; ++i) keys += '+';            // 96 -> 480 high, 640 wide
    keys += std::string(26, '8') + std::string(26, '4');  // (256, 192) -> (-4, -68)
    keys += "2222222666";                                 // up and left overshoot, then back: (26, 2)
    // An arrow key arrives as a zero byte and a scan code. The explicit length is needed because a
    // string built from the bare literal would end at its first zero byte.
    keys += std::string("\0\x48\0\x48\0\x4b\0\x4b", 8);   // arrows: (24, 0)
    keys += "44";                                         // (4, 0)
    keys += std::string("\0\x4b\0\x4b\0\x4b\0\x4b", 8);   // (0, 0)
    keys += "g";
    start_graph(keys, "again\n");
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(run_.zoom.box, (BoxState{0, 0, 640, 480}));
    EXPECT_EQ(run_.params.re_center, -0.5);
    EXPECT_EQ(run_.params.im_center, 0.0);
    EXPECT_EQ(run_.params.size, 3.75);
    // The same view at the same multiplier gives the same picture.
    EXPECT_TRUE(test::read_bytes("again.grf") == test::read_bytes("g1.grf"));
}

// The expected scaling is also checked through the iteration limit, which is scaling * 250: 1750
// for 7 and 500 for 2.
struct MultiplierCase {
    const char* name;
    std::string typed_with_g;
    std::string typed_in_pause;
    int16_t scaling;
};

// The graph starts at multiplier 2 so that a kept value differs from a fall back to 1. A digit
// counts whether it arrives during the pause or is already waiting behind g.
TEST_F(ZoomRunTest, MultiplierKeyDuringThePause) {
    const std::vector<MultiplierCase> cases = {
        {"seven_in_the_pause", "", "7", 7}, {"seven_typed_ahead", "7", "", 7}, {"zero_keeps_it", "", "0", 2},
        {"letter_keeps_it", "", "q", 2},    {"no_key_keeps_it", "", "", 2},
    };
    for (const MultiplierCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // All cases use the names g2 and z, so each needs its own directory; a name left by an
        // earlier case would be refused.
        test::TemporaryDirectory directory;
        test::RecordingBoard board;
        test::ProgramRun program{board};
        typed_in_pause_.clear();
        program.run.zoom_pause = [&](Board&) { program.console.type(test_case.typed_in_pause); };
        program.console.type("g2\n-0.5\n0\n3.75\n2\n");
        program.console.when(
            [&] {
                return board.in_graphics_mode() && !program.run.files.grf_stream.is_open() &&
                       !program.run.zoom_committed;
            },
            "lg" + test_case.typed_with_g);
        // Two zoomed rows are enough to see the limit at work.
        program.console.when(
            [&] {
                // The open stream is part of the condition so that the Esc goes to the zoomed
                // render itself.
                return program.run.zoom_committed && program.run.files.grf_stream.is_open() &&
                       program.run.params.rows_done >= 3;
            },
            "\x1b");
        program.console.when([&] { return program.run.zoom_committed && !board.in_graphics_mode(); }, "z\n");
        EXPECT_EQ(program.start(), 0);
        EXPECT_EQ(program.run.view.scaling, test_case.scaling);
        EXPECT_EQ(program.run.params.max_iter, test_case.scaling * 250);
        std::vector<uint8_t> bytes = test::read_bytes("z.prm");
        ASSERT_EQ(bytes.size(), record_size);
        EXPECT_EQ(decode_record(bytes.data()).max_iter, test_case.scaling * 250);
    }
}

// Esc is released at rows_done 11, when ten rows are complete, so the raster must hold 10 * 640 =
// 6400 bytes. The same partial record and raster must survive the renaming to cut, and the run
// still ends with status 0.
TEST_F(ZoomRunTest, EscDuringTheZoomedRenderKeepsTheRowsAndAsksTheName) {
    program_.console.type("g1\n-0.5\n0\n3.75\n1\n");
    program_.console.when([this] { return in_command_loop(); }, "lg");
    program_.console.when(
        [this] { return run_.zoom_committed && run_.files.grf_stream.is_open() && run_.params.rows_done == 11; },
        "\x1b");
    // Look at the work files before the dialogue renames them.
    GraphParams at_dialogue{};
    // No file has this size, so a predicate that never fired cannot pass for a measurement.
    long raster_at_dialogue = -1;
    program_.console.when(
        [&] {
            if (!at_closing_dialogue()) return false;
            at_dialogue = record_of("last.prm");
            raster_at_dialogue = test::file_size("last.grf");
            return true;
        },
        "cut\n");
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(at_dialogue.rows_done, 11);
    EXPECT_EQ(raster_at_dialogue, 10L * 640);
    EXPECT_NE(program_.console.transcript().find("Enter a name for the new graph: "), std::string::npos);
    EXPECT_EQ(record_of("cut.prm"), (GraphParams{250, 11, 0.75, -0.5, 0.0}));
    EXPECT_EQ(test::file_size("cut.grf"), 10L * 640);
}

// Four names are offered: one taken by a record, one taken by a raster, one that is a path out of
// the directory, and a free one. Ending as fresh shows that the first three were refused, and the
// byte comparisons show that the existing files were left alone.
TEST_F(ZoomRunTest, TakenNameIsRefusedInALineAndAskedAgain) {
    const std::vector<uint8_t> other_record(record_size, 7), other_raster(640 * 3, 9);
    test::write_bytes("other.prm", other_record);
    test::write_bytes("lonely.grf", other_raster);  // a raster alone also takes the name
    start_graph("lg", "other\nlonely\n../up\nfresh\n");
    EXPECT_EQ(program_.start(), 0);

    EXPECT_TRUE(test::read_bytes("other.prm") == other_record);
    EXPECT_FALSE(test::file_exists("other.grf"));
    EXPECT_TRUE(test::read_bytes("lonely.grf") == other_raster);
    EXPECT_FALSE(test::file_exists("lonely.prm"));
    EXPECT_EQ(record_of("fresh.prm").rows_done, 481);
    EXPECT_FALSE(test::file_exists("last.prm"));
    EXPECT_EQ(run_.graph_name, "fresh");

    // Each refusal is on the screen while the name is asked again.
    const std::string& transcript = program_.console.transcript();
    size_t first_prompt = transcript.find("Enter a name for the new graph: ");
    // Searching from the first prompt keeps earlier output out of the matches, and the check must
    // come first because substr throws on npos.
    ASSERT_NE(first_prompt, std::string::npos);
    std::string dialogue = transcript.substr(first_prompt);
    size_t refusal = dialogue.find("A graph named other exists already");
    ASSERT_NE(refusal, std::string::npos);
    size_t next_prompt = dialogue.find("Enter a name for the new graph: ", refusal);
    ASSERT_NE(next_prompt, std::string::npos);
    // A form feed between the refusal and the next prompt would mean the screen was cleared and
    // the message lost.
    EXPECT_EQ(dialogue.substr(refusal, next_prompt - refusal).find('\f'), std::string::npos);
    EXPECT_NE(dialogue.find("A graph named lonely exists already"), std::string::npos);
}

// last is a name like any other: the zoomed graph is in last.* already,
// so it keeps its files and is named last.
TEST_F(ZoomRunTest, NameLastKeepsTheGraphInTheWorkFiles) {
    start_graph("lg", "last\n");
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(run_.graph_name, "last");
    EXPECT_EQ(record_of("last.prm").rows_done, 481);
    EXPECT_EQ(program_.console.text_at(30, 8, 11), "Graph: last");
    // An empty list shows that the name was accepted without a complaint about the existing last.*
    // files.
    EXPECT_TRUE(run_.notices.empty());
}

// The script is queued by hand because start_graph would add a name. Input runs out at the closing
// dialogue, and the run must still end with status 0.
TEST_F(ZoomRunTest, NoNameLeavesTheGraphInTheWorkFiles) {
    program_.console.type("g1\n-0.5\n0\n3.75\n1\n");
    program_.console.when([this] { return in_command_loop(); }, "lg");
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(run_.graph_name, "last");
    EXPECT_EQ(record_of("last.prm").rows_done, 481);
    EXPECT_EQ(program_.console.text_at(30, 8, 11), "Graph: last");
}

TEST_F(ZoomRunTest, WorkFileThatCannotBeCreatedIsReportedAndNothingIsRenamed) {
    for (const char* blocked : {"last.prm", "last.grf"}) {
        SCOPED_TRACE(blocked);
        test::TemporaryDirectory directory;
        // A directory under the work file's name makes its creation fail even for a user whom file
        // permissions do not stop.
        ASSERT_EQ(::mkdir(blocked, 0700), 0);
        test::RecordingBoard board;
        test::ProgramRun program{board};
        program.run.zoom_pause = [](Board&) {};
        program.console.type("g1\n-0.5\n0\n3.75\n1\n");
        program.console.when(
            [&] {
                return board.in_graphics_mode() && !program.run.files.grf_stream.is_open() &&
                       !program.run.zoom_committed;
            },
            "lg");
        // This answer should never be read; if the dialogue did appear, named.* would give it away
        // below.
        program.console.when([&] { return program.run.zoom_committed && !board.in_graphics_mode(); }, "named\n");
        EXPECT_EQ(program.start(), 1) << "a zoom that stored nothing ends the run with status 1";
        EXPECT_TRUE(program.run.zoom_files_failed);
        // Nothing was rendered after the clear, nothing asked, nothing renamed.
        const std::vector<std::string>& calls = board.calls();
        auto clear = std::find(calls.begin(), calls.end(), "fill_rect 640 480 0 0");
        ASSERT_NE(clear, calls.end());
        // The search starts at the clear because the first render has already drawn points before
        // it.
        EXPECT_EQ(std::find_if(clear, calls.end(),
                               [](const std::string& call) { return call.starts_with("draw_point"); }),
                  calls.end());
        EXPECT_EQ(board.calls().back(), "set_videomode 0 0x0003");
        EXPECT_EQ(program.console.transcript().find("Enter a name"), std::string::npos);
        EXPECT_FALSE(test::file_exists("named.prm"));
        EXPECT_FALSE(test::file_exists("named.grf"));
        // Neither work file may be left behind alone: when last.grf is blocked, last.prm must not
        // remain either. The conversion to std::string makes this a comparison of text and not of
        // pointers.
        EXPECT_FALSE(test::file_exists(std::string(blocked) == "last.prm" ? "last.grf" : "last.prm"));
        // back() on an empty vector is undefined, so the test has to stop here if there is no
        // notice.
        ASSERT_FALSE(program.run.notices.empty());
        const std::string& notice = program.run.notices.back();
        EXPECT_NE(notice.find(std::string(blocked) + ": it is a directory; only regular files are used."),
                  std::string::npos)
            << notice;
        EXPECT_NE(notice.find("The zoomed view is not stored."), std::string::npos) << notice;
        EXPECT_EQ(test::read_bytes("g1.prm").size(), record_size);
        // The summary shows the graph on disk: g1 with its own values, not the zoomed ones.
        EXPECT_EQ(program.console.text_at(30, 8, 9), "Graph: g1");
        EXPECT_EQ(program.console.row_text(14).substr(24), "Size:        3.7500000000");
        // The run's parameters must again be those of g1; the unmoved box would have given size
        // 0.75.
        EXPECT_EQ(program.run.params, (GraphParams{250, 481, 3.75, -0.5, 0.0}));
    }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// A steady clock cannot be set back during the wait. There is no upper limit on the time, so a
// slow machine does not fail the test, while ten pumps or more show that the pause is not one long
// sleep. The empty call list shows that it draws nothing.
TEST(ZoomPause, LastsASecondAndKeepsTheBoardPumped) {
    test::RecordingBoard board;
    auto start = std::chrono::steady_clock::now();
    pause_one_second(board);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_GE(board.pump_count(), 10u);
    EXPECT_TRUE(board.calls().empty());
}

}  // namespace
}  // namespace orv
