// The deep engine against the straightforward MPFR iteration, its kernels
// against each other, the pixels it cannot be sure of, and its refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "render/deep_direct.h"
#include "render/deep_engine.h"
#include "tests/render/deep_test_views.h"

namespace orv {
namespace {

std::unique_ptr<DeepEngine> prepared(const DeepView& view, int scale = 1) {
    std::string problem;
    std::unique_ptr<DeepEngine> engine = DeepEngine::prepare(view, scale, problem, nullptr, 4);
    EXPECT_TRUE(engine != nullptr) << problem;
    return engine;
}

const char* test_name(EscapeTest test) { return test == EscapeTest::square ? "square" : "sum"; }

// The count of pixel (x, y) where MPFR gives the same at the engine's
// precision and 64 bits more, or -1 where it does not (the truth itself is
// not settled there).
int32_t settled_count(const DeepEngine& engine, int x, int y) {
    const int32_t count = engine.direct_count(x, y, engine.direct_precision());
    return count == engine.direct_count(x, y, engine.direct_precision() + 64) ? count : -1;
}

TEST(DeepEngine, SampledPixelsAgreeWithMpfr) {
    struct Case {
        const TestView& view;
        int32_t limit;
        EscapeTest test;
    };
    const Case cases[] = {
        {m30_centre, 3000, EscapeTest::sum},        {m30_off, 3000, EscapeTest::square},
        {m100_centre, 4000, EscapeTest::square},    {m100_off, 4000, EscapeTest::sum},
        {m300_centre, 14000, EscapeTest::sum},      {m300_off, 14000, EscapeTest::square},
        {seahorse30_centre, 6000, EscapeTest::sum}, {seahorse30_off, 6000, EscapeTest::square},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DeepEngine> engine = prepared(c.view.with(c.limit, c.test));
        ASSERT_TRUE(engine);
        int settled = 0, escaped = 0;
        // A grid over the picture, and a line through the minibrot (lower
        // left of the centre in the off views, at the centre otherwise).
        std::vector<std::pair<int, int>> samples;
        for (int y = 17; y < 480; y += 75)
            for (int x = 11; x < 640; x += 105) samples.emplace_back(x, y);
        for (int x = 150; x < 420; x += 9) samples.emplace_back(x, 239 + (x - 150) / 4);
        for (const auto& [x, y] : samples) {
            int32_t count = 0;
            engine->compute(y, x, 1, &count);
            const int32_t truth = settled_count(*engine, x, y);
            if (truth < 0) continue;
            ++settled;
            if (truth < c.limit) ++escaped;
            EXPECT_EQ(count, truth) << c.view.name << " " << test_name(c.test) << " at (" << x << ", " << y << ")";
        }
        EXPECT_GE(settled, static_cast<int>(samples.size()) * 9 / 10) << c.view.name;
        EXPECT_GT(escaped, 0) << c.view.name << ": the samples should not all be inside";
    }
}

// Near c = i the first iterate, -1 + i, lies on both escape thresholds
// (|re| + |im| = 2, re^2 + im^2 = 2), and every pixel's first test is
// decided 1e-100 away from them: beyond doubles and double-double, so the
// engine computes every pixel directly.
TEST(DeepEngine, PixelsOnTheThresholdAreComputedDirectly) {
    for (EscapeTest test : {EscapeTest::sum, EscapeTest::square}) {
        std::unique_ptr<DeepEngine> engine = prepared(DeepView{"1e-100", "1", "1e-100", 100, test});
        ASSERT_TRUE(engine);
        std::vector<int32_t> counts(24);
        DeepStats stats;
        engine->compute(100, 300, 24, counts.data(), nullptr, &stats);
        EXPECT_EQ(stats.flagged, 24);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(counts[static_cast<size_t>(i)], engine->direct_count(300 + i, 100, engine->direct_precision()));
    }
}

// The pixels the fast kernels mark (their error bound could change an
// escape test) are computed again; the result is MPFR's.
TEST(DeepEngine, MarkedPixelsAreRepaired) {
    std::unique_ptr<DeepEngine> engine = prepared(seahorse30_centre.with(20000));
    ASSERT_TRUE(engine);
    std::vector<int32_t> counts(640);
    int checked = 0;
    for (int y = 0; y < 480 && checked < 4; y += 3) {
        DeepStats stats;
        deep_fastest_kernel().counts(engine->frame(), y, 0, 640, counts.data(), stats);
        for (int x = 0; x < 640 && checked < 4; ++x) {
            if (counts[static_cast<size_t>(x)] != deep_flagged) continue;
            int32_t repaired = 0;
            DeepStats repair;
            engine->compute(y, x, 1, &repaired, nullptr, &repair);
            EXPECT_EQ(repair.careful, 1);
            const int32_t truth = settled_count(*engine, x, y);
            if (truth >= 0) {
                EXPECT_EQ(repaired, truth) << "(" << x << ", " << y << ")";
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 4) << "this view has pixels the doubles cannot be sure of";
}

TEST(DeepEngine, EveryKernelGivesTheSameCounts) {
    for (const char* name : {"avx2", "avx512"})
        if (deep_kernel_named(name) == nullptr) std::printf("deep kernel %s: not on this CPU, not compared\n", name);
    for (const TestView* view : {&m100_off, &seahorse30_centre}) {
        for (EscapeTest test : {EscapeTest::sum, EscapeTest::square}) {
            std::unique_ptr<DeepEngine> engine = prepared(view->with(8000, test));
            ASSERT_TRUE(engine);
            for (int y : {0, 121, 239, 402, 479}) {
                std::vector<int32_t> expected(640), counts(640);
                DeepStats stats;
                deep_scalar_kernel().counts(engine->frame(), y, 0, 640, expected.data(), stats);
                for (int k = 1; k < deep_kernel_count(); ++k) {
                    deep_kernel_at(k).counts(engine->frame(), y, 0, 640, counts.data(), stats);
                    EXPECT_EQ(counts, expected) << deep_kernel_at(k).name << " " << view->name << " row " << y;
                }
                // A run that starts mid-row gives its pixels' counts.
                deep_fastest_kernel().counts(engine->frame(), y, 313, 27, counts.data(), stats);
                EXPECT_TRUE(std::equal(counts.begin(), counts.begin() + 27, expected.begin() + 313));
            }
        }
    }
}

TEST(DeepEngine, PostersShowTheSamePointsFiner) {
    std::unique_ptr<DeepEngine> graph = prepared(m100_off.with(1000));
    std::unique_ptr<DeepEngine> poster = prepared(m100_off.with(1000), 4);
    ASSERT_TRUE(graph && poster);
    EXPECT_EQ(poster->columns(), 2560);
    EXPECT_EQ(poster->rows(), 1920);
    // Pixel (x, y) of the graph is pixel (4x, 4y + 3) of the poster.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{320, 239}, std::pair{639, 479}, std::pair{17, 400}}) {
        ExactNumber graph_re, graph_im, poster_re, poster_im;
        graph->pixel_point(x, y, graph_re, graph_im);
        poster->pixel_point(4 * x, 4 * y + 3, poster_re, poster_im);
        EXPECT_TRUE(graph_re == poster_re && graph_im == poster_im) << x << ", " << y;
    }
    ExactNumber re, im;
    poster->pixel_point(1280, 959, re, im);
    EXPECT_EQ(re.decimal(), m100_off.re);
}

TEST(DeepEngine, MpfrIterationKeepsTheDefinitionsEdgeCases) {
    struct Case {
        const char *re, *im;
        int32_t limit, sum, square;
    };
    const Case cases[] = {
        {"0", "0", 250, 250, 250},    {"-1", "0", 250, 250, 250}, {"-2", "0", 250, 1, 1},     {"0", "1", 250, 1, 1},
        {"3", "0", 250, 1, 1},        {"0.5", "0", 250, 4, 3},    {"-1.5", "0", 250, 250, 6}, {"0.3", "0", 250, 11, 11},
        {"0.25", "0", 250, 250, 250}, {"0.3", "0", 1, 1, 1},
    };
    for (const Case& c : cases) {
        ExactNumber re, im;
        ASSERT_TRUE(ExactNumber::parse(c.re, re) && ExactNumber::parse(c.im, im));
        EXPECT_EQ(deep_direct_count(re, im, c.limit, EscapeTest::sum, 128), c.sum) << c.re << " " << c.im;
        EXPECT_EQ(deep_direct_count(re, im, c.limit, EscapeTest::square, 128), c.square) << c.re << " " << c.im;
        // The engine's centre pixel is that point, even on a threshold.
        std::unique_ptr<DeepEngine> engine = prepared(DeepView{c.re, c.im, "1e-20", c.limit, EscapeTest::sum});
        ASSERT_TRUE(engine);
        int32_t count = 0;
        engine->compute(239, 320, 1, &count);
        EXPECT_EQ(count, c.sum) << c.re << " " << c.im;
    }
}

TEST(DeepEngine, RefusesWhatItCannotRender) {
    std::string problem;
    EXPECT_EQ(DeepEngine::prepare(DeepView{"-0.75", "0.1", "0", 100}, 1, problem), nullptr);
    EXPECT_EQ(problem, "the size must be above 0");
    for (int scale : {0, 17}) {
        EXPECT_EQ(DeepEngine::prepare(m30_off.with(100), scale, problem), nullptr);
        EXPECT_EQ(problem, "the scale must lie from 1 to 16");
    }
    // A centre inside the set runs its orbit to the limit; a stop ends it.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(DeepEngine::prepare(DeepView{"-0.1", "0", "1e-20", 200000}, 1, problem, &stop), nullptr);
    EXPECT_EQ(problem, "stopped");
}

TEST(DeepEngine, ReferenceEndsWhereTheCentreEscapes) {
    std::unique_ptr<DeepEngine> inside = prepared(m30_centre.with(3000));
    std::unique_ptr<DeepEngine> outside = prepared(m30_off.with(3000));
    ASSERT_TRUE(inside && outside);
    EXPECT_FALSE(inside->reference_escaped());
    EXPECT_EQ(inside->reference_length(), 3000);
    EXPECT_TRUE(outside->reference_escaped());
    EXPECT_LT(outside->reference_length(), 3000);
    // The depth's bits and more, for the orbit.
    EXPECT_GT(inside->reference_precision(), 100);
    EXPECT_GT(prepared(m300_off.with(10))->reference_precision(), 1000);
}

}  // namespace
}  // namespace orv
