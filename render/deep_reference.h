// The reference orbit of a deep view's centre, in MPFR and rounded to
// doubles, and the skip table built on it (render/deep_frame.h says how the
// kernels use both).
//
// The lowest level of the table is formed while the orbit is computed, in
// double-double arithmetic from each point's MPFR value (its double and the
// rest), so that a span's A and B are right to their last bit however long
// the span; the levels above it merge pairs in doubles, each level adding a
// few units of rounding.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/deep_decimal.h"
#include "render/deep_frame.h"
#include "render/escape.h"

namespace orv {

// What the skips are made for: deltas in units of `scale` (w = delta /
// scale), pixels with |d| <= d_max, the view's escape test.
struct SkipUnits {
    double scale = 1.0;
    double inverse_scale = 1.0;
    double d_max = 0.0;
    EscapeTest test = EscapeTest::sum;
};

struct DeepReference {
    // Z_m and the lowest level's radius from m (render/deep_frame.h) for
    // m = 0 .. last, and one point of zeros after them.
    std::vector<OrbitPoint> orbit;
    int64_t last = 0;
    bool escaped = false;  // Z_last escapes; otherwise last is the limit
    long precision = 0;    // bits of the MPFR iteration

    std::vector<BlaStep> table;
    std::vector<size_t> level_start;
    std::vector<int64_t> level_entries;
    int levels = 0;  // from deep_lowest_level
};

// The orbit of (re, im): Z_0 = 0, Z_1 = C, Z_{m+1} = Z_m^2 + C in MPFR at
// `precision` bits, each point rounded to doubles, up to the first point
// that escapes by units.test (in doubles) or to Z_limit; and the table's
// lowest level. Returns false when *stop became true on the way. Throws
// std::bad_alloc when memory runs out.
bool compute_reference_orbit(const ExactNumber& re, const ExactNumber& im, long precision, int32_t limit,
                             const SkipUnits& units, const std::atomic<bool>* stop, DeepReference& reference);

// The table's levels above the lowest, using `threads` threads.
void build_skip_table(DeepReference& reference, const SkipUnits& units, int threads);

}  // namespace orv
