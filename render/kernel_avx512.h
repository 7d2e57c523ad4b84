// The AVX-512 kernels: the AVX2 kernels' step and lane handling (see
// render/kernel_avx2.h and render/kernel_vector.h) on eight points per
// vector, with compares in mask registers. They give exactly the counts of
// render/escape.h.
//
// Only call these when avx512_supported() is true.
#pragma once

#include <cstdint>

#include "render/escape.h"
#include "render/kernel_avx2.h"

namespace orv {

// Whether this CPU runs AVX-512 F, DQ and VL.
bool avx512_supported();

void avx512_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts);
// The same with exact cycle detection (Brent's method, as in kernel_scalar.h).
void avx512_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts);
// The same, returning the steps the cycle checks spared (SparingCountsFunction).
int64_t avx512_cycle_counts_sparing(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                    int16_t* counts);

// The vector step and escape screen alone, for tests, as avx2_step_four and
// avx2_escape_candidates_four on eight lanes.
VectorStepLanes avx512_step_eight(const Orbit in[8], const double c_re[8], const double c_im[8], Orbit quick[8],
                                  Orbit exact[8]);
int avx512_escape_candidates_eight(EscapeTest test, const Orbit in[8]);

}  // namespace orv
