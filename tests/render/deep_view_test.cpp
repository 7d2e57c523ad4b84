// The rules of deep views: the test that tells a deep view, the zoom
// formulas evaluated exactly, the colour of a count and the checks of a view.
#include <gtest/gtest.h>

#include <string>

#include "render/deep_view.h"

namespace orv {
namespace {

// Holds the functions on deep views to worked results, each test walking a table of inputs and
// expected answers. Centres and sizes travel as decimal strings, since at sizes such as 1e-300 a
// double could not tell neighbouring points apart, and results come back as strings compared digit
// for digit. Input that cannot be used is answered by an empty optional or, from
// deep_view_problem, by a sentence that is empty for a good view. The tests share no state and can
// run in any order.
TEST(DeepView, IsDeepWhereNeighboursLieWithinFourUnitsInTheLastPlace) {
    struct Case {
        const char *re, *im, *size;
        bool deep;
    };
    // The bound is strict. Near 0.75 doubles lie 2^-53 apart, so four units are 2^-51 and size 480
    // * 2^-51 itself is not deep, while one digit less is. With a part in [1, 2) the units double
    // and so does the bound, to about 4.26e-13; around 0.1 and 0.2 they are finer, so that size is
    // not deep there.
    const Case cases[] = {
        {"-0.5", "0", "3", false},
        {"-0.743643887037151", "0.131825904205330", "1e-9", false},
        {"-0.743643887037151", "0.131825904205330", "1e-13", true},
        // M = 0.75 + 2/3 size lies in [1/2, 1): deep below size 480 * 2^-51.
        {"-0.75", "0", "2.131628207280300557613372802734375e-13", false},
        {"-0.75", "0", "2.1316282072803005576133728027343749e-13", true},
        // The imaginary part is the coarser one: M in [1, 2).
        {"0.1", "1.5", "4.2632564145606011152267456054687e-13", true},
        {"0.1", "1.5", "4.2632564145606011152267456054688e-13", false},
        {"0.1", "0.2", "4.2632564145606011152267456054687e-13", false},
        {"-0.7756837680090537974694835039347410457282", "0.1364673682946901247332744096", "1e-300", true},
    };
    // Compared as an optional, so that a refused view cannot pass for one that is not deep.
    for (const Case& c : cases)
        EXPECT_EQ(is_deep_view(c.re, c.im, c.size), std::optional<bool>(c.deep))
            << c.re << " " << c.im << " " << c.size;
    // Unreadable text and sizes of 0 or below are refused, not called shallow.
    EXPECT_EQ(is_deep_view("x", "0", "1e-20"), std::nullopt);
    EXPECT_EQ(is_deep_view("0", "0", "0"), std::nullopt);
    EXPECT_EQ(is_deep_view("0", "0", "-1e-20"), std::nullopt);
    // The same rule for doubles: 1e-13 lies under the bound of about 2.13e-13 at -0.75.
    EXPECT_TRUE(is_deep_view(-0.75, 0.0, 1e-13));
    EXPECT_FALSE(is_deep_view(-0.5, 0.0, 3.0));
}

TEST(DeepView, ZoomFormulasAreEvaluatedExactly) {
    struct Case {
        const char *re, *im, *size;
        DeepBox box;
        const char *new_re, *new_im, *new_size;
    };
    // With step = size / 480 the new centre is re + (x + w/2 - 320) * step and im - (y + h/2 -
    // 240) * step, halves cut to whole pixels. The 13 by 10 box shows the cut: 256 + 6 - 320 = -58
    // columns of 1/128 take -0.5 to -0.953125.
    const Case cases[] = {
        // Step 1/128: the default box keeps the centre and takes 96/480 of the size.
        {"-0.5", "0", "3.75", {256, 192, 128, 96}, "-0.5", "0", "0.75"},
        {"-0.5", "0", "3.75", {266, 192, 128, 96}, "-0.421875", "0", "0.75"},
        {"-0.5", "0", "3.75", {256, 182, 128, 96}, "-0.5", "0.078125", "0.75"},
        {"-0.5", "0", "3.75", {0, 0, 640, 480}, "-0.5", "0", "3.75"},
        {"-0.5", "0", "3.75", {256, 192, 13, 10}, "-0.953125", "0.3359375", "0.078125"},
        // A box wholly off the screen.
        {"-0.5", "0", "3.75", {-700, 600, 128, 96}, "-7.96875", "-3.1875", "0.75"},
        {"-0.7756837680090537974694835039347410457282465046157980803898",
         "0.13646736829469012473",
         "1e-50",
         {256, 192, 128, 96},
         "-0.7756837680090537974694835039347410457282465046157980803898",
         "0.13646736829469012473",
         "2e-51"},
        {"0", "0", "4.8e-40", {257, 190, 128, 96}, "1e-42", "2e-42", "9.6e-41"},
    };
    for (const Case& c : cases) {
        const std::optional<DeepZoom> zoom = deep_zoom(c.re, c.im, c.size, c.box);
        ASSERT_TRUE(zoom.has_value());
        EXPECT_EQ(zoom->re, c.new_re);
        EXPECT_EQ(zoom->im, c.new_im);
        EXPECT_EQ(zoom->size, c.new_size);
        EXPECT_TRUE(zoom->exact);
    }
}

TEST(DeepView, ZoomRoundsOnlyWhatNoDecimalCanHold) {
    // One column right at step 1/480: 1/480 has no decimal that ends; it is
    // rounded 24 digits below the new step (0.2 / 480, about 4e-4).
    const std::optional<DeepZoom> zoom = deep_zoom("0", "0", "1", {257, 192, 128, 96});
    ASSERT_TRUE(zoom.has_value());
    EXPECT_EQ(zoom->re, "0.0020833333333333333333333333");
    EXPECT_EQ(zoom->im, "0");
    EXPECT_EQ(zoom->size, "0.2");
    // One rounded part clears the flag, though im and size are exact here.
    EXPECT_FALSE(zoom->exact);
    EXPECT_EQ(deep_zoom("0", "0", "0", {256, 192, 128, 96}), std::nullopt);
    EXPECT_EQ(deep_zoom("0", "zero", "1", {256, 192, 128, 96}), std::nullopt);
}

// A finite double is a binary fraction and so has a decimal that ends; hence the long digits, and
// exact stays true.
TEST(DeepView, ZoomFromAStandardGraphTakesItsDoublesExactly) {
    const std::optional<DeepZoom> zoom = deep_zoom(0.1, 0.0, 0.3, DeepBox{256, 192, 128, 96});
    ASSERT_TRUE(zoom.has_value());
    EXPECT_EQ(zoom->re, "0.1000000000000000055511151231257827021181583404541015625");
    // 96/480 of the double nearest 0.3, not the double nearest 0.06.
    EXPECT_EQ(zoom->size, "0.059999999999999997779553950749686919152736663818359375");
    EXPECT_TRUE(zoom->exact);
}

TEST(DeepView, ColourIndexBandsTheCounts) {
    struct Case {
        int32_t count, limit;
        int index;
    };
    // Below the limit the index is (count - 1) % 249 + 1, so 250 starts the next band at 1 and
    // 49999 gives 199. A count at the limit gets 250 whatever its band.
    const Case cases[] = {
        {1, 50000, 1},       {249, 50000, 249},   {250, 50000, 1}, {498, 50000, 249}, {499, 50000, 1},
        {49999, 50000, 199}, {50000, 50000, 250}, {250, 250, 250}, {249, 250, 249},   {1, 1, 250},
    };
    for (const Case& c : cases) EXPECT_EQ(deep_colour_index(c.count, c.limit), c.index) << c.count << "/" << c.limit;
}

TEST(DeepView, ProblemsAreNamed) {
    const DeepView good{"-0.75", "0.1", "1e-20", 50000, EscapeTest::sum};
    EXPECT_EQ(deep_view_problem(good), "");
    struct Case {
        DeepView view;
        std::string reason;
    };
    const std::string limits = "the iteration limit must lie from 1 to " + std::to_string(deep_highest_limit());
    // Each case spoils one field of an otherwise good view, so the order of the checks does not
    // matter.
    const Case cases[] = {
        {{"abc", "0.1", "1e-20", 100}, "the real part of the centre is not a decimal number"},
        {{"-0.75", "", "1e-20", 100}, "the imaginary part of the centre is not a decimal number"},
        {{"-0.75", "0.1", "1e-20x", 100}, "the size is not a decimal number"},
        {{"2e6", "0.1", "1e-20", 100}, "the real part of the centre must lie between -1e6 and 1e6"},
        {{"-0.75", "0.1", "0", 100}, "the size must be above 0"},
        {{"-0.75", "0.1", "-1e-20", 100}, "the size must be above 0"},
        {{"-0.75", "0.1", "9.99e-301", 100}, "the size must be at least 1e-300, the finest view rendered"},
        {{"-0.75", "0.1", "1e-20", 0}, limits},
        {{"-0.75", "0.1", "1e-20", -5}, limits},
    };
    // rfind from position 0 asks whether the message starts with the reason; more text may follow
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(deep_view_problem(c.view).rfind(c.reason, 0), 0u) << deep_view_problem(c.view);
    EXPECT_GE(deep_highest_limit(), 1);
    EXPECT_LE(deep_highest_limit(), deep_limit_most);
    DeepView highest = good;
    highest.limit = deep_highest_limit();
    EXPECT_EQ(deep_view_problem(highest), "");
    // Where the highest limit is already deep_limit_most, memory is not what bounds it, so the
    // message is checked only below that.
    if (deep_highest_limit() < deep_limit_most) {
        highest.limit = deep_highest_limit() + 1;
        EXPECT_NE(deep_view_problem(highest).find("(the memory of this machine)"), std::string::npos);
    }
}

}  // namespace
}  // namespace orv
