// The AVX2 + FMA kernels: four points per vector, two vectors in flight,
// each lane refilled with the row's next point as soon as its point is done.
// They give exactly the counts of render/escape.h. Each extended-precision
// operation of the step is carried out as an exact double-double (TwoProduct
// with fma, TwoSum) and rounded to the 64-bit grid of the result's binade
// with an added constant; the loop carries the values rounded once and
// takes that twice-rounded step only where a cheap test finds the two could
// differ. Lanes whose values lie where the argument does not hold (tiny
// parts, parts 2^19 to 2^34 apart, z = 0) take the x87 step instead. Escape tests are
// screened in the vector and decided by the x87 test when the vector cannot
// be sure. The code and the argument are in render/kernel_vector.h, shared
// with the AVX-512 kernels.
//
// Only call these when avx2_supported() is true.
#pragma once

#include <cstdint>

#include "render/escape.h"

namespace orv {

// Whether this CPU runs AVX2 and FMA.
bool avx2_supported();

void avx2_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts);
// The same with exact cycle detection (Brent's method, as in kernel_scalar.h).
void avx2_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts);
// The same, returning the steps the cycle checks spared (SparingCountsFunction).
int64_t avx2_cycle_counts_sparing(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                  int16_t* counts);

// The vector steps alone, for tests, on one vector of lanes. For each lane
// the vector arithmetic accepts, exact[i] is the twice-rounded step and
// quick[i] the step the kernels take: the once-rounded values, or exact[i]
// where those are in doubt. Declined lanes, which the kernels compute with
// the x87 step, leave both unspecified. Bit i stands for lane i.
struct VectorStepLanes {
    int declined;
    int doubted;  // accepted lanes whose quick[i] is exact[i]
};
VectorStepLanes avx2_step_four(const Orbit in[4], const double c_re[4], const double c_im[4], Orbit quick[4],
                               Orbit exact[4]);
// The vector escape screen alone, for tests: a bit mask of the lanes the
// kernels hand to the x87 escape test. It must include every lane that escapes.
int avx2_escape_candidates_four(EscapeTest test, const Orbit in[4]);

}  // namespace orv
