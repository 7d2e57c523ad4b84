// DeepRowSource: rows in the scan's order from any row, in either direction,
// the same counts at every thread count, and a cancel that loses nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/deep_rows.h"
#include "tests/render/deep_test_views.h"

namespace orv {
namespace {

using Rows = std::vector<std::vector<int32_t>>;

// Every row of the run, each with the screen row the source named.
Rows take_rows(const DeepScan& scan, std::vector<int>* screen_rows = nullptr) {
    DeepRowSource source(scan);
    Rows rows;
    while (const int32_t* counts = source.next()) {
        rows.emplace_back(counts, counts + source.columns());
        if (screen_rows != nullptr) screen_rows->push_back(source.row());
    }
    return rows;
}

class DeepRows : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        engine = DeepEngine::prepare(m30_off.with(600), 1, problem);
        ASSERT_TRUE(engine) << problem;
        // The whole picture, row by row on this thread: what every run must match.
        picture.assign(480, std::vector<int32_t>(640));
        for (int y = 0; y < 480; ++y) engine->compute(y, 0, 640, picture[static_cast<size_t>(y)].data());
    }
    DeepScan scan(int first_row, int rows, bool upward, int threads) const {
        DeepScan s;
        s.engine = engine.get();
        s.first_row = first_row;
        s.rows = rows;
        s.upward = upward;
        s.threads = threads;
        return s;
    }
    std::unique_ptr<DeepEngine> engine;
    Rows picture;
};

TEST_F(DeepRows, AnyRunInEitherDirectionAtAnyThreadCount) {
    struct Case {
        int first_row, rows;
        bool upward;
        int threads;
    };
    const Case cases[] = {
        {479, 480, true, 1}, {479, 480, true, 4}, {479, 480, true, 16}, {300, 301, true, 3},
        {0, 480, false, 5},  {100, 7, false, 2},  {8, 9, true, 8},
    };
    for (const Case& c : cases) {
        std::vector<int> screen_rows;
        const Rows rows = take_rows(scan(c.first_row, c.rows, c.upward, c.threads), &screen_rows);
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
        for (int i = 0; i < c.rows; ++i) {
            const int y = c.upward ? c.first_row - i : c.first_row + i;
            ASSERT_EQ(screen_rows[static_cast<size_t>(i)], y);
            EXPECT_EQ(rows[static_cast<size_t>(i)], picture[static_cast<size_t>(y)])
                << "row " << y << " from " << c.first_row << " with " << c.threads << " threads";
        }
    }
}

TEST_F(DeepRows, RunsAreHeldToTheRaster) {
    EXPECT_EQ(take_rows(scan(10, 50, true, 3)).size(), 11u);    // rows 10 .. 0
    EXPECT_EQ(take_rows(scan(470, 50, false, 3)).size(), 10u);  // rows 470 .. 479
    EXPECT_EQ(take_rows(scan(480, 5, true, 3)).size(), 0u);
    EXPECT_EQ(take_rows(scan(-1, 5, false, 3)).size(), 0u);
    EXPECT_EQ(take_rows(scan(200, 0, true, 3)).size(), 0u);
}

TEST_F(DeepRows, CancelKeepsTheRowsComing) {
    DeepRowSource source(scan(479, 480, true, 6));
    for (int i = 0; i < 40; ++i) ASSERT_NE(source.next(), nullptr);
    source.cancel();
    // The rest on this thread alone, the same as ever.
    for (int y = 439; y >= 0; --y) {
        const int32_t* counts = source.next();
        ASSERT_NE(counts, nullptr);
        ASSERT_EQ(source.row(), y);
        EXPECT_EQ(std::vector<int32_t>(counts, counts + 640), picture[static_cast<size_t>(y)]) << "row " << y;
    }
    EXPECT_EQ(source.next(), nullptr);
    EXPECT_EQ(source.stats().pixels, 480 * 640);
}

}  // namespace
}  // namespace orv
