// The escape-time iteration of z <- z^2 + c, started at z = c, in the
// extended-precision definition: every expression is evaluated with a 64-bit
// significand (x87 long double, round to nearest) and rounded to double
// where a value is stored. Per step:
//   re = double(zr*zr - zi*zi)      (products and difference in extended)
//   im = double(zr*zi*2)
//   zr = double(re + c_re), zi = double(im + c_im), count += 1
//   stop when count >= max_iter (tested first), or on the escape test:
//   sum test:    |zr| + |zi| >= 2 (in extended)
//   square test: zr*zr + zi*zi >= 2 (in extended)
// The result lies in 1..max_iter (1 when max_iter <= 1).
#pragma once

#include <cstdint>
#include <limits>

namespace orv {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the pictures are defined with a 64-bit significand: long double must be the x87 format");

enum class EscapeTest : uint8_t { sum, square };

int16_t escape_count_sum(double c_re, double c_im, int16_t max_iter);
int16_t escape_count_square(double c_re, double c_im, int16_t max_iter);

inline int16_t escape_count(EscapeTest test, double c_re, double c_im, int16_t max_iter) {
    return test == EscapeTest::square ? escape_count_square(c_re, c_im, max_iter)
                                      : escape_count_sum(c_re, c_im, max_iter);
}

// One step of the iteration on the state (zr, zi), exactly as above; the
// reference for every faster kernel.
struct Orbit {
    double zr, zi;
};
Orbit escape_step(Orbit z, double c_re, double c_im);
bool escapes(EscapeTest test, Orbit z);

// a + b evaluated in extended precision and rounded to double: how the
// coordinates advance from pixel to pixel and from row to row.
double extended_add(double a, double b);

}  // namespace orv
