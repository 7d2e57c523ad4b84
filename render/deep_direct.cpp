/*
 * Iterates z <- z^2 + c for one point in MPFR until it escapes or reaches the limit. The squares
 * of z's parts must be up to date before each deep_mpfr_step; one of the two escape tests uses the
 * same squares.
 */
#include "render/deep_direct.h"

#include <mpfr.h>

#include <cmath>

namespace orv {

namespace {

// Whether |zr| + |zi| >= 2, decided in doubles when they are clear of 2.
bool sum_escapes(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_ptr scratch) {
    const double quick = std::abs(mpfr_get_d(zr, MPFR_RNDN)) + std::abs(mpfr_get_d(zi, MPFR_RNDN));
    // The margin of 2^-20 is far wider than the rounding to doubles near 2, so only sums within it
    // need full precision.
    if (quick < 2.0 - 0x1p-20) return false;
    if (quick > 2.0 + 0x1p-20) return true;
    // With opposite signs the difference has the size of the sum of magnitudes: 1.5 and -0.5 give
    // 2, which escapes.
    if (mpfr_sgn(zr) * mpfr_sgn(zi) >= 0) {
        mpfr_add(scratch, zr, zi, MPFR_RNDN);
    } else {
        mpfr_sub(scratch, zr, zi, MPFR_RNDN);
    }
    return mpfr_cmpabs_ui(scratch, 2) >= 0;
}

}  // namespace

void deep_mpfr_step(mpfr_ptr z_re, mpfr_ptr z_im, mpfr_srcptr square_re, mpfr_srcptr square_im, mpfr_srcptr c_re,
                    mpfr_srcptr c_im, mpfr_ptr scratch) {
    // The product needs the old z_re, so it is taken before z_re is overwritten.
    mpfr_mul(scratch, z_re, z_im, MPFR_RNDN);
    mpfr_sub(z_re, square_re, square_im, MPFR_RNDN);
    mpfr_add(z_re, z_re, c_re, MPFR_RNDN);
    mpfr_mul_2ui(scratch, scratch, 1, MPFR_RNDN);
    mpfr_add(z_im, scratch, c_im, MPFR_RNDN);
}

int32_t deep_direct_count(const ExactNumber& c_re, const ExactNumber& c_im, int32_t limit, EscapeTest test,
                          long precision) {
    mpfr_t zr, zi, cr, ci, sr, si, product;
    mpfr_inits2(precision, zr, zi, cr, ci, sr, si, product, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_q(cr, c_re.get(), MPFR_RNDN);
    mpfr_set_q(ci, c_im.get(), MPFR_RNDN);
    mpfr_set(zr, cr, MPFR_RNDN);
    mpfr_set(zi, ci, MPFR_RNDN);
    mpfr_sqr(sr, zr, MPFR_RNDN);
    mpfr_sqr(si, zi, MPFR_RNDN);
    int32_t count = 0;
    for (;;) {
        deep_mpfr_step(zr, zi, sr, si, cr, ci, product);
        ++count;
        // A point that reaches the limit returns it untested. c = 2 gives z = 6 at count 1 and
        // escapes there if limit is above 1.
        if (count >= limit) break;
        mpfr_sqr(sr, zr, MPFR_RNDN);
        mpfr_sqr(si, zi, MPFR_RNDN);
        if (test == EscapeTest::square) {
            mpfr_add(product, sr, si, MPFR_RNDN);
            if (mpfr_cmp_ui(product, 2) >= 0) break;
        } else if (sum_escapes(zr, zi, product)) {
            break;
        }
    }
    mpfr_clears(zr, zi, cr, ci, sr, si, product, static_cast<mpfr_ptr>(nullptr));
    return count;
}

}  // namespace orv
