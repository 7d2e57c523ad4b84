// View geometry and parameter entry: how the answers become GraphParams,
// the multiplier and the raster's place in the complex plane.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "support/scripted_console.h"
#include "render/escape.h"
#include "render/view_geometry.h"

namespace orv {
namespace {

struct GeometryCase {
    double re_center, im_center, size;
    double step, x_origin, c_im;
};

// Each case is chosen so that a shortcut gives another double. In the two
// deep views re_center - step * 320 (first) and im_center - step * 240
// (second) done in doubles round differently from the once-rounded
// extended result; in the views at 0.3 and of size 3 around the deep
// centre it is the product step * 320 (first) or step * 240 (second)
// rounded to double on its own that gives a different origin.
TEST(ViewGeometry, StepAndOriginsAreRoundedOnceFromExtendedPrecision) {
    const GeometryCase cases[] = {
        {-0.5, 0.0, 3.0, 0.00625, -2.5, -1.5},
        {-0.5, 0.0, 3.75, 0x1p-7, -3.0, -1.875},
        {-0.743643887037151, 0.131825904205330, 399e-13, 0x1.765c999e3774fp-44, -0x1.7cbee43d9e46p-1,
         0x1.0dfabd59ef48p-3},
        {-0.743643887037151, 0.131825904205330, 369e-11, 0x1.0e7ad82221eecp-37, -0x1.7cbee45285607p-1,
         0x1.0dfabd1b39f8cp-3},
        {-0.743643887037151, 0.131825904205330, 3.0, 0x1.999999999999ap-8, -0x1.5f2fb90f58f1ep+1,
         -0x1.5e40a854ac27ap+0},
        {0.3, 0.0, 0.1, 0x1.b4e81b4e81b4fp-13, 0x1.dddddddddddddp-3, -0x1.999999999999ap-5},
        {1.0, -1.0, 0.0, 0.0, 1.0, -1.0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.re_center << ", " << c.im_center << " size " << c.size);
        GraphParams params;
        params.re_center = c.re_center;
        params.im_center = c.im_center;
        params.size = c.size;
        ViewGeometry view;
        set_view_geometry(view, params);
        EXPECT_EQ(view.step, c.step);
        EXPECT_EQ(view.x_origin, c.x_origin);
        EXPECT_EQ(view.c_im, c.c_im);
    }
}

// A finer raster folds its scale into the same expressions. Each case is
// chosen so that a shortcut gives another double: the step of scale 3 or 5
// as the graph's step divided by the scale (two roundings), and the origins
// formed in doubles or from a product rounded on its own. Scale 1 gives the
// graph's own geometry.
TEST(ViewGeometry, AFinerRasterFoldsItsScaleIntoTheSameRoundings) {
    const double re = -0.743643887037151, im = 0.131825904205330;
    const struct {
        int scale;
        double size;
        double step, x_origin, bottom_c_im;
    } cases[] = {
        {3, 0x1.2886cebbba55dp-37, 0x1.a5ba0993862a6p-48, -0x1.7cbee43d70228p-1, 0x1.0dfabd5a79b29p-3},
        {3, 0x1.fdcc63f141206p-3, 0x1.6a85f76cfb1cbp-13, -0x1.d1b64a3aeea25p-1, 0x1.e2916c3fc6688p-8},
        {5, 0x1.038348f53c57ap-25, 0x1.bae6e2ea37329p-37, -0x1.7cbee4ea65f83p-1, 0x1.0dfabb5398318p-3},
        {5, 0x1.606195464dc23p-1, 0x1.2cb2d820af94ap-12, -0x1.33d54e8b7679dp+0, -0x1.b2c86d31fcc0ep-3},
        {16, 0x1.1fcbd556084a5p-1, 0x1.32fb8e39a2716p-14, -0x1.1e4e0e90b4a73p+0, -0x1.319ced5171d12p-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " size " << std::hexfloat << c.size);
        GraphParams params{2500, 0, c.size, re, im};
        RasterGeometry raster = raster_geometry(params, c.scale);
        EXPECT_EQ(raster.columns, 640 * c.scale);
        EXPECT_EQ(raster.rows, 480 * c.scale);
        EXPECT_EQ(raster.step, c.step);
        EXPECT_EQ(raster.x_origin, c.x_origin);
        EXPECT_EQ(raster.bottom_c_im, c.bottom_c_im);

        RasterGeometry graph = raster_geometry(params, 1);
        ViewGeometry view;
        set_view_geometry(view, params);
        EXPECT_EQ(graph.step, view.step);
        EXPECT_EQ(graph.x_origin, view.x_origin);
        EXPECT_EQ(graph.bottom_c_im, view.c_im);

        // The rows' imaginary parts: repeated addition from the bottom row.
        std::vector<double> rows = row_imaginary_parts(raster);
        ASSERT_EQ(rows.size(), static_cast<size_t>(raster.rows));
        double c_im = raster.bottom_c_im;
        for (size_t row = 0; row < rows.size(); ++row, c_im = extended_add(c_im, raster.step))
            ASSERT_EQ(rows[row], c_im) << "row " << row;
    }
}

struct Answers {
    GraphParams params;
    int16_t scaling;
    std::string left_over;  // what stays waiting after the last prompt
};

Answers enter(const std::string& typed, GraphParams before = {}) {
    MemoryBoard board;
    ScriptedConsole console;
    console.type(typed);
    orv::Run run(board, console);
    run.params = before;
    enter_parameters(run);
    EXPECT_EQ(run.view.start_row, 479);
    std::string left;
    while (console.key_waiting()) left.push_back(static_cast<char>(console.read_key().value_or(0)));
    return Answers{run.params, run.view.scaling, left};
}

TEST(ParameterEntry, MultiplierRuleTakesOneToTenAndReadsPercentI) {
    const struct {
        const char* answer;
        int16_t scaling;
        int16_t max_iter;
    } cases[] = {
        {"1", 1, 250},
        {"9", 9, 2250},
        {"10", 10, 2500},
        {"0", 1, 250},
        {"-3", 1, 250},
        {"11", 1, 250},
        {"0x3", 3, 750},
        {"010", 8, 2000},
        {"0xA", 10, 2500},
        {"012", 10, 2500},
        {"013", 1, 250},
        {"+2", 2, 500},
        {"99999999999999999999", 1, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Answers answers = enter(std::string("-0.5\n0\n3\n") + c.answer + "\n");
        EXPECT_EQ(answers.scaling, c.scaling);
        EXPECT_EQ(answers.params.max_iter, c.max_iter);
    }
}

TEST(ParameterEntry, AnswersFillTheRecordAndTheGeometry) {
    Answers answers = enter("-0.5\n0\n3\n1\n");
    EXPECT_EQ(answers.params, (GraphParams{250, 0, 3.0, -0.5, 0.0}));
    EXPECT_EQ(answers.left_over, "\n");

    // Blanks or several answers on one line read the same way.
    answers = enter("  -0.75   0.1\n 2.5e-1 2\n");
    EXPECT_EQ(answers.params, (GraphParams{500, 0, 0.25, -0.75, 0.1}));
}

// An answer that is not wholly a number is refused with its reason on the
// line under the prompt, its line goes with it, and the same prompt asks
// again; the multiplier keeps its rule but says when it replaced one.
TEST(ParameterEntry, AnswersThatAreNotNumbersAreAskedAgain) {
    const struct {
        const char* typed;
        GraphParams expected;
        int reason_row;
        const char* reason;
    } cases[] = {
        {"abc\n-0.5\n0\n3\n1\n", {250, 0, 3.0, -0.5, 0.0}, 11, "\"abc\" is not a number"},
        {"-0.5x\n-0.5\n0\n3\n1\n", {250, 0, 3.0, -0.5, 0.0}, 11, "\"-0.5x\" is not a number"},
        {"-0,5\n-0.5\n0\n3\n1\n", {250, 0, 3.0, -0.5, 0.0}, 11, "\"-0,5\" is not a number"},
        // Too long to stand under the prompt, whole from the left edge.
        {"abcdefghijklmnopqrstuvwxyz\n-0.5\n0\n3\n1\n",
         {250, 0, 3.0, -0.5, 0.0},
         11,
         "\"abcdefghijklmnopqrstuvwx...\" is not a number; type one such as -0.5 or 1e-9."},
        {"\n-0.5\n0\n3\n1\n", {250, 0, 3.0, -0.5, 0.0}, 11, "Please type a number."},
        {"-0.5\nnan 7\n0\n3\n1\n", {250, 0, 3.0, -0.5, 0.0}, 13, "\"nan\" is not a finite number."},
        {"-0.5\n0\n3\n2.5\n2\n", {500, 0, 3.0, -0.5, 0.0}, 17, "\"2.5\" is not a whole number"},
        {"-0.5\n0\n3\n11\n", {250, 0, 3.0, -0.5, 0.0}, 17, "The multiplier must be 1 to 10: \"11\" is replaced by 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MemoryBoard board;
        ScriptedConsole console;
        console.type(c.typed);
        orv::Run run(board, console);
        enter_parameters(run);
        EXPECT_EQ(run.params, c.expected);
        EXPECT_NE(console.transcript().find(c.reason), std::string::npos) << console.transcript();
        // A refusal is cleared once an answer is taken; a replaced multiplier's note stays.
        const bool replaced = std::string(c.reason).starts_with("The multiplier");
        EXPECT_EQ(console.row_text(c.reason_row).find(c.reason) != std::string::npos, replaced);
        EXPECT_EQ(console.text_at(20, c.reason_row - 1, 6), "Enter ");  // the prompt asked again at its place
    }
}

// Every size is taken as the definition reads it; the line under the
// prompt says what a size of 0 or below shows.
TEST(ParameterEntry, SizesOfZeroAndBelowAreTakenWithALineSayingWhatTheyShow) {
    const struct {
        const char* typed;
        double size;
        const char* note;
    } cases[] = {
        {"0", 0.0, "A size of 0 shows one point"},
        {"-0", -0.0, "A size of 0 shows one point"},
        {"-3", -3.0, "A negative size shows the view turned through 180 degrees."},
        {"3", 3.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MemoryBoard board;
        ScriptedConsole console;
        console.type(std::string("-0.5\n0\n") + c.typed + "\n1\n");
        orv::Run run(board, console);
        enter_parameters(run);
        EXPECT_EQ(std::bit_cast<uint64_t>(run.params.size), std::bit_cast<uint64_t>(c.size));
        EXPECT_EQ(run.view.step, c.size / 480);
        const std::string under_prompt = console.row_text(15);
        if (*c.note == '\0') EXPECT_EQ(under_prompt.find_first_not_of(' '), std::string::npos) << under_prompt;
        else EXPECT_EQ(under_prompt.find(c.note), 19u) << under_prompt;
        // A picture of one point has no bands to announce.
        EXPECT_EQ(console.transcript().find("finer than"), std::string::npos);
    }
}

TEST(ParameterEntry, PromptsAtTheirPositions) {
    MemoryBoard board;
    ScriptedConsole console;
    console.type("-0.5\n0\n3\n1\n");
    orv::Run run(board, console);
    enter_parameters(run);
    EXPECT_EQ(console.text_at(30, 1, 8), "ORVANTIS");
    EXPECT_EQ(console.text_at(20, 10, 23), "Enter the Real Center  ");
    EXPECT_EQ(console.text_at(20, 12, 28), "Enter the Imaginary Center  ");
    EXPECT_EQ(console.text_at(20, 14, 24), "Enter the Size to Plot  ");
    EXPECT_EQ(console.text_at(20, 16, 32), "Enter Iteration Multiplier 1..9 ");
}

}  // namespace
}  // namespace orv
