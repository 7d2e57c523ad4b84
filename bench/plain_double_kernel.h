// The yardsticks: the same lane-refilling AVX2 and AVX-512 loops in plain
// double arithmetic (products and sums rounded to double at once, the escape
// test in double). Their counts are NOT those of the definition; they are
// never registered as kernels and live only in the benchmark.
#pragma once

#include <cstdint>

#include "render/escape.h"

namespace orv::bench {

void plain_double_avx2_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                              int16_t* counts);
// Only when the CPU has AVX-512 F, DQ and VL.
void plain_double_avx512_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                int16_t* counts);

}  // namespace orv::bench
