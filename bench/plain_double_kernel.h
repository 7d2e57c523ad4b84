// The yardstick: the same lane-refilling AVX2 loop in plain double
// arithmetic (products and sums rounded to double at once, the escape test in
// double). Its counts are NOT those of the definition; it is never
// registered as a kernel and lives only in the benchmark.
#pragma once

#include <cstdint>

#include "render/escape.h"

namespace orv::bench {

void plain_double_avx2_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                              int16_t* counts);

}  // namespace orv::bench
