// The choice of which pieces of a scan check for cycles: it follows what the
// checks spared, probes again where points ran to the limit without them,
// backing off while probes find nothing, and never probes where nothing
// could pay.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/kernel_cycle_choice.h"

namespace orv {
namespace {

constexpr int16_t limit = 2500;

// What one piece finds, checked or not.
struct Region {
    const char* name;
    int64_t checked_steps, spared;      // with checks
    int64_t unchecked_steps, at_limit;  // without
};

// Interior: orbits repeat early. Boundary: every point escapes. Minibrot:
// points run to the limit, but their orbits repeat only after it.
const Region interior{"interior", 20000, 1580000, 1600000, 640};
const Region boundary{"boundary", 700000, 0, 700000, 0};
const Region minibrot{"minibrot", 1200000, 3000, 1203000, 300};

// Runs `pieces` pieces one after another and returns which of them checked.
std::vector<bool> run(CycleChoice& choice, const Region& region, int pieces) {
    std::vector<bool> checks;
    for (int piece = 0; piece < pieces; ++piece) {
        const bool check = choice.check_next();
        checks.push_back(check);
        if (check) choice.checked(region.checked_steps, region.spared);
        else choice.unchecked(region.unchecked_steps, region.at_limit, limit);
    }
    return checks;
}

std::vector<int> checked_pieces(const std::vector<bool>& checks) {
    std::vector<int> pieces;
    for (size_t piece = 0; piece < checks.size(); ++piece)
        if (checks[piece]) pieces.push_back(static_cast<int>(piece));
    return pieces;
}

TEST(CycleChoice, ChecksWhereTheyPayAndStopsWhereNothingCould) {
    const struct {
        const Region& region;
        std::vector<int> checked;  // of the first 12 pieces
    } cases[] = {
        {interior, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {boundary, {0}},  // the first piece, and never again
        {minibrot, {0, 2, 5, 10}},
    };
    for (const auto& c : cases) {
        CycleChoice choice;
        EXPECT_EQ(checked_pieces(run(choice, c.region, 12)), c.checked) << c.region.name;
    }
}

TEST(CycleChoice, ProbesBackOffToTheLongestWaitAndStartOverWhenOnePays) {
    CycleChoice choice;
    const std::vector<int> probes = checked_pieces(run(choice, minibrot, 400));
    std::vector<int> gaps;
    for (size_t index = 1; index < probes.size(); ++index) gaps.push_back(probes[index] - probes[index - 1]);
    // Each wait is that many unchecked pieces, then the probe.
    const std::vector<int> expected{2, 3, 5, 9, 17, 33, 65, 65, 65, 65, 65};
    EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + static_cast<long>(expected.size())), expected);

    // Orbits that repeat early again: the next probe pays and every piece
    // after it checks.
    std::vector<bool> inside = run(choice, interior, 80);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), false), 65 - (400 - probes.back()));
    EXPECT_TRUE(inside.back());
    // Where checks stop again (after the few pieces the recent ones carry),
    // the wait starts over at one piece.
    std::vector<bool> again = run(choice, minibrot, 24);
    const auto stopped = static_cast<int>(std::find(again.begin(), again.end(), false) - again.begin());
    EXPECT_LE(stopped, 4);
    const std::vector<int> later = checked_pieces(again);
    EXPECT_EQ(std::vector<int>(later.begin() + stopped, later.end()),
              (std::vector<int>{stopped + 1, stopped + 4, stopped + 9, stopped + 18}));
}

TEST(CycleChoice, FromTheBoundaryIntoTheSetChecksAgainAtOnce) {
    CycleChoice choice;
    run(choice, boundary, 50);
    // The first piece inside runs unchecked, and says that checks could pay.
    EXPECT_EQ(checked_pieces(run(choice, interior, 5)), (std::vector<int>{1, 2, 3, 4}));
}

TEST(CycleChoice, LatePiecesFromBeforeTheChoiceChanged) {
    CycleChoice choice;
    ASSERT_TRUE(choice.check_next());
    choice.checked(boundary.checked_steps, boundary.spared);  // checks stop
    // A piece that was claimed while checking and spared nothing changes
    // nothing; one that spared much turns checking on again.
    choice.checked(boundary.checked_steps, boundary.spared);
    EXPECT_FALSE(choice.check_next());
    choice.checked(interior.checked_steps, interior.spared);
    EXPECT_TRUE(choice.check_next());
}

}  // namespace
}  // namespace orv
