// The inside of the deep engine, shared by its kernels: the prepared view
// (reference orbit, skip table, scales) and the arithmetic of one pixel.
//
// A pixel c = C + dc is followed as z_k = Z_m + delta, where Z is the
// reference orbit of the view's centre C (Z_0 = 0, Z_1 = C, Z_{m+1} =
// Z_m^2 + C, computed in MPFR and rounded to doubles) and delta is carried
// as w = delta / S with S = 2^s, s = floor(log2 step), so that w and
// d = dc / S stay well inside the range of doubles at every depth down to
// the finest size. A step is
//   w <- (2 Z_m + S w) w + d,  m <- m + 1,
// the escape count's z_k is Z_m + S w. Rebasing: when |z| < |S w| (the
// pixel has come closer to 0 than to the reference), or the reference ends,
// w becomes z / S and m becomes 0, so the deltas stay small against z.
//
// Skips: where w is small, the iterations from m to m + L are close to the
// linear map w <- A w + B d; the table holds (A, B) for spans of 2^l
// iterations starting at m = 1 + j 2^l, each with the radius below which
// the map is within rounding of the true step and no iteration inside the
// span can escape. A pixel looks for a skip only where m - 1 is a multiple
// of 2^lowest_level.
//
// Certainty: beside w every pixel carries e, a bound on the error of w
// (rounding, the reference's rounding to doubles, the skips' linearisation).
// Each escape test is decided only when the bound cannot change its
// outcome; otherwise the pixel is marked (deep_flagged), and the engine
// computes it again more carefully (deep_careful_count), then directly in
// MPFR if need be.
//
// Every decision depends on the pixel alone, and the vector kernels carry
// out the same operations in the same order as the scalar one: the counts
// are the same with every kernel, thread count and row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/escape.h"

namespace orv {

// A count the fast method could not be sure of.
constexpr int32_t deep_flagged = -1;

// Unit roundoff of double, and the factor of the rounding terms in the
// error bound of a step: t = 2 Z + S w, the two products, their difference
// and the sum with d each round once, and Z itself is rounded (3 units of
// (|Z|_1 + |t|_1) |w|_1 + |d|_1 cover them; 4 for the products with e).
constexpr double deep_unit = 0x1p-53;
constexpr double deep_step_rounding = 4 * deep_unit;

struct BlaStep {
    double ar, ai;  // A
    double br, bi;  // B
    double radius;  // |w|_1 + e below which the span is taken
    // The terms the linear map drops are at most quadratic * (|w|_1 + |d|_1)^2.
    double quadratic;
};

// A point Z_m of the reference orbit: its parts rounded to doubles, the
// radius of the lowest level's span from m (0 where no span starts), which
// tells at a glance whether a pixel can skip, and what the rounding left of
// each part as a fraction of it (Z to about 77 bits at every magnitude, for
// the pixels computed again).
struct OrbitPoint {
    double re = 0, im = 0;
    double radius = 0;
    float rest_re = 0, rest_im = 0;  // (part - double) / double
};
// The doubles of a point, for the vector kernels' gathers.
constexpr int deep_orbit_stride = sizeof(OrbitPoint) / sizeof(double);
static_assert(sizeof(OrbitPoint) == 4 * sizeof(double), "an orbit point is four doubles wide");

// Spans shorter than 2^deep_lowest_level iterations are not kept: a pixel
// takes those steps one by one.
constexpr int deep_lowest_level = 4;

// The memory an orbit and its table take per iteration: a point, and the
// spans of every level (twice the lowest level's count).
constexpr size_t deep_bytes_per_iteration = sizeof(OrbitPoint) + 2 * sizeof(BlaStep) / (size_t{1} << deep_lowest_level);

struct DeepFrame {
    // The reference orbit, m = 0 .. last.
    const OrbitPoint* orbit = nullptr;
    int64_t last = 0;
    // The skip table: levels lowest_level .. lowest_level + levels - 1;
    // level l's entry j (start m = 1 + j 2^l) at level_start[l - lowest] + j,
    // level_entries[l - lowest] of them.
    const BlaStep* table = nullptr;
    const size_t* level_start = nullptr;
    const int64_t* level_entries = nullptr;
    int lowest_level = 0;
    int levels = 0;

    double scale = 1.0;          // S
    double inverse_scale = 1.0;  // 1 / S
    double pixel_step = 1.0;     // step / S, rounded to double: d = (offset) * pixel_step
    double pixel_step_rest = 0;  // step / S - pixel_step, rounded
    int centre_column = 0;       // 320N: the column of the centre
    int centre_row = 0;          // 240N - 1: the row of the centre
    int32_t limit = 0;
    EscapeTest test = EscapeTest::sum;
};

// One pixel's state between moves.
struct DeepPixel {
    double wr = 0, wi = 0;  // delta / S
    double dr = 0, di = 0;  // dc / S
    double ad = 0;          // |dr| + |di|
    double e = 0;           // bound of |w - exact w|
    int64_t m = 1;          // reference index
    int64_t k = 1;          // index of z: the count is k - 1
};

// What a move did to a pixel.
enum class DeepMove : uint8_t { going, done };

// A pixel at column x, row y: z_1 = c, not yet tested.
DeepPixel deep_start(const DeepFrame& frame, int x, int y);

// Tests the pixel's current z_k (after k has moved): the limit first, then
// the escape test with its error band; rebases when due. done with
// `count` set when the count is known (or deep_flagged).
DeepMove deep_test(const DeepFrame& frame, DeepPixel& pixel, int32_t& count);

// One perturbation step and its test.
DeepMove deep_step(const DeepFrame& frame, DeepPixel& pixel, int32_t& count);

// Whether the pixel can take a skip now: a span of the lowest level starts
// at m, is valid for every w within the error bound and ends within the
// limit.
bool deep_can_skip(const DeepFrame& frame, const DeepPixel& pixel);

// The longest valid skips one after another, each tested, while there are
// any; `skipped` counts the skips taken.
DeepMove deep_skips(const DeepFrame& frame, DeepPixel& pixel, int32_t& count, int64_t& skipped);

// The pixel at column x, row y by the same method (rebasing, no skips) in
// double-double against the orbit's points with their rests, with its own
// error bound: for the pixels the doubles could not be sure of. Its count,
// or deep_flagged when even this cannot be sure.
int32_t deep_careful_count(const DeepFrame& frame, int x, int y);

// Counters of one computation.
struct DeepStats {
    int64_t pixels = 0;
    int64_t iterations = 0;  // the sum of the counts
    int64_t steps = 0;       // perturbation steps taken
    int64_t skips = 0;       // skips taken
    int64_t careful = 0;     // pixels the doubles could not be sure of
    int64_t flagged = 0;     // of them, pixels computed directly in MPFR
    DeepStats& operator+=(const DeepStats& other) {
        careful += other.careful;
        pixels += other.pixels;
        iterations += other.iterations;
        steps += other.steps;
        skips += other.skips;
        flagged += other.flagged;
        return *this;
    }
};

// A kernel: the counts of columns first .. first + n - 1 of row y, with
// deep_flagged where the fast method could not be sure.
using DeepCountsFunction = void (*)(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats);

}  // namespace orv
