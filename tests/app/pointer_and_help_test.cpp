// The mouse in the command loop and the keys of the moment on the console:
// whole runs in-process on a recording board whose pointer events a test
// scripts, and the readout of the point under the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

TEST(PointerReadout, ThePointOfThePixelUnderThePointer) {
    // Step 3.75 / 480 = 1/128: every point is exact.
    const GraphParams view{250, 481, 3.75, -0.5, 0.0};
    EXPECT_EQ(pointer_readout(view, 320, 239), "Real -0.5000000000  Imag 0.0000000000");
    EXPECT_EQ(pointer_readout(view, 0, 0), "Real -3.0000000000  Imag 1.8671875000");
    EXPECT_EQ(pointer_readout(view, 639, 479), "Real 1.9921875000  Imag -1.8750000000");
    // A deep view: each part in the form that reads back exactly, as the summary shows it.
    const GraphParams deep{250, 481, 1e-9, -0.743643887037151, 0.13182590420533};
    const PlanePoint point = pixel_point(deep, 100, 400);
    EXPECT_EQ(pointer_readout(deep, 100, 400),
              "Real " + coordinate_text(point.re) + "  Imag " + coordinate_text(point.im));
    EXPECT_EQ(std::strtod(coordinate_text(point.re).c_str(), nullptr), point.re);
    EXPECT_NE(coordinate_text(point.re), "-0.7436438870");
}

// A new graph "g1" at -0.5 + 0i, size 3.75 (step 1/128), multiplier 1, on a
// board with a pointer.
class PointerRunTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        program_.run.zoom_pause = [](Board&) {};
        program_.console.type("g1\n-0.5\n0\n3.75\n1\n");
    }
    bool in_command_loop() const {
        return board_.in_graphics_mode() && !program_.run.files.grf_stream.is_open() && !program_.run.zoom_committed;
    }
    bool at_closing_dialogue() const { return program_.run.zoom_committed && !board_.in_graphics_mode(); }

    RecordingBoard board_;
    ProgramRun program_{board_};
};

TEST_F(PointerRunTest, ClickOpensTheBoxCentredThereAndRightClickPutsThePictureBack) {
    std::vector<uint8_t> before, with_box;
    board_.pointer_arrives_when(
        [&] {
            if (!in_command_loop()) return false;
            before = board_.screen();
            return true;
        },
        {left_press(100, 50), left_release(100, 50), wheel(false, 100, 50)});
    // Once the box is up: look, then leave with a right click.
    board_.pointer_arrives_when(
        [&] {
            if (board_.pointer_events_left() != 1) return false;
            with_box = board_.screen();
            return true;
        },
        {right_press(100, 50)});
    EXPECT_EQ(program_.start(), 0);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(with_box.empty());
    // The box was centred on the click (36, 2, 128 x 96), then grew by a
    // notch about the pointer, which stays at the middle of the box.
    EXPECT_EQ(program_.run.zoom.box, (BoxState{15, -14, 170, 128}));
    EXPECT_EQ(with_box[50 * screen_width + 15], 254);
    EXPECT_EQ(with_box[50 * screen_width + 185], 254);
    EXPECT_EQ(with_box[114 * screen_width + 100], 254);
    EXPECT_TRUE(board_.screen() == before) << "the right click left the picture changed";
    EXPECT_FALSE(program_.run.zoom_committed);
    EXPECT_FALSE(file_exists("last.prm"));
}

TEST_F(PointerRunTest, ClicksBeforeTheCommandLoopAndOffThePictureDoNothing) {
    // A click during the render is forgotten; a click on the border is no
    // click on the picture; a wheel turn and a right click mean nothing here.
    board_.pointer_arrives_when([&] { return program_.run.params.rows_done == 200; }, {left_press(10, 10)});
    PointerEvent border = left_press(-3, 100);
    board_.pointer_arrives_when([&] { return in_command_loop(); },
                                {border, wheel(true, 5, 5), right_press(5, 5), left_release(5, 5)});
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(program_.run.zoom.box, (BoxState{256, 192, 128, 96}));
    EXPECT_EQ(board_.count("get_pixel"), 0u) << "a box was opened";
    EXPECT_EQ(board_.pointer_events_left(), 0u);
}

// A click and a double click on pixel (330, 250) render exactly what the
// same box renders when opened and placed with the keys and committed by g.
TEST_F(PointerRunTest, DoubleClickCommitsWhatGCommits) {
    board_.pointer_arrives_when([&] { return in_command_loop(); }, {left_press(330, 250), left_release(330, 250),
                                                                    left_press(330, 250, 2), left_release(330, 250)});
    program_.console.when([&] { return at_closing_dialogue(); }, "bymouse\n");
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(program_.run.zoom.box, (BoxState{266, 202, 128, 96}));

    TemporaryDirectory keys_directory;
    RecordingBoard board;
    ProgramRun by_keys{board};
    by_keys.run.zoom_pause = [](Board&) {};
    by_keys.console.type("g1\n-0.5\n0\n3.75\n1\n");
    by_keys.console.when(
        [&] {
            return board.in_graphics_mode() && !by_keys.run.files.grf_stream.is_open() && !by_keys.run.zoom_committed;
        },
        "l62g");
    by_keys.console.when([&] { return by_keys.run.zoom_committed && !board.in_graphics_mode(); }, "bykeys\n");
    EXPECT_EQ(by_keys.start(), 0);
    EXPECT_EQ(by_keys.run.zoom.box, (BoxState{266, 202, 128, 96}));
    const std::vector<uint8_t> key_record = read_bytes("bykeys.prm"), key_raster = read_bytes("bykeys.grf");
    ASSERT_EQ(key_raster.size(), 480u * 640);

    const std::string mouse_directory = directory_.path() + "/";
    EXPECT_TRUE(read_bytes(mouse_directory + "bymouse.prm") == key_record);
    EXPECT_TRUE(read_bytes(mouse_directory + "bymouse.grf") == key_raster);
}

TEST_F(PointerRunTest, ReadoutShowsThePointWhileTheRunLasts) {
    std::string shown;
    program_.console.when(
        [&] {
            if (!in_command_loop()) return false;
            if (board_.pointer_readout()) shown = board_.pointer_readout()(320, 240);
            return true;
        },
        "");
    EXPECT_EQ(program_.start(), 0);
    EXPECT_EQ(shown, "Real -0.5000000000  Imag -0.0078125000");
    EXPECT_FALSE(board_.pointer_readout()) << "the readout outlived the run";
}

// The help rows follow the modes: render, command loop, zoom box, command
// loop, editor, blend, editor, command loop; the mouse is named only where
// there is one, and the rows are blank once the board is back in text mode.
TEST(HelpRows, FollowTheModesAndGoAtTextMode) {
    for (bool pointer : {false, true}) {
        SCOPED_TRACE(pointer ? "with a pointer" : "without");
        TemporaryDirectory directory;
        RecordingBoard board;
        if (pointer) board.pointer_arrives({});
        ProgramRun program{board};
        program.console.type("h1\n-0.5\n0\n3.75\n1\n");
        std::vector<std::string> help_at_question;
        program.console.when(
            [&] {
                return board.in_graphics_mode() && !program.run.files.grf_stream.is_open() &&
                       !program.run.zoom_committed;
            },
            "l6\x1bps\x1b\x1b\x1b");
        program.console.when(
            [&] {
                if (board.in_graphics_mode() || !program.run.editor_used) return false;
                for (int row = 21; row <= 23; ++row) help_at_question.push_back(program.console.row_text(row));
                return true;
            },
            "n");
        EXPECT_EQ(program.start(), 0);

        const std::string& transcript = program.console.transcript();
        size_t at = 0;
        for (const char* heading : {"Rendering:", "Over the picture:", "Zoom box:", "Over the picture:",
                                    "Palette editor:", "Blend:", "Palette editor:", "Over the picture:"}) {
            size_t found = transcript.find(heading, at);
            ASSERT_NE(found, std::string::npos) << heading << " after offset " << at;
            at = found + 1;
        }
        EXPECT_EQ(transcript.find("Mouse: click the picture to open the zoom box there; the title shows the point") !=
                      std::string::npos,
                  pointer);
        EXPECT_EQ(help_at_question, (std::vector<std::string>{"", "", ""}));
    }
}

}  // namespace
}  // namespace orv::test
