// The straightforward iteration of render/escape.h on an exact point, in
// MPFR at a given precision: z starts at c, z <- z^2 + c, the limit tested
// before the escape test, every operation rounded to `precision` bits. The
// truth a deep view is measured against, and how the engine computes the
// pixels its fast method cannot be sure of. One MPFR iteration costs
// hundreds of nanoseconds and more with the bits: for sampled pixels only.
#pragma once

#include <mpfr.h>

#include <cstdint>

#include "render/deep_decimal.h"
#include "render/escape.h"

namespace orv {

int32_t deep_direct_count(const ExactNumber& c_re, const ExactNumber& c_im, int32_t limit, EscapeTest test,
                          long precision);

// z <- z^2 + c in MPFR, given the squares of z's parts in square_re and
// square_im; scratch is overwritten.
void deep_mpfr_step(mpfr_ptr z_re, mpfr_ptr z_im, mpfr_srcptr square_re, mpfr_srcptr square_im, mpfr_srcptr c_re,
                    mpfr_srcptr c_im, mpfr_ptr scratch);

}  // namespace orv
