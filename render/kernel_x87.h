// The x87 step and escape tests of render/escape.h as inline functions, for
// the fast kernels' scalar paths. The arithmetic is written exactly as in the
// reference (extended products and sums, a cast to double where a value is
// stored), so it rounds the same way; the kernels' tests hold it to that.
#pragma once

#include "render/escape.h"

namespace orv {

inline Orbit x87_step(Orbit z, double c_re, double c_im) {
    long double zr = z.zr, zi = z.zi;
    auto real = static_cast<double>(zr * zr - zi * zi);
    auto imag = static_cast<double>(zr * zi * 2.0L);
    return Orbit{static_cast<double>(static_cast<long double>(real) + c_re),
                 static_cast<double>(static_cast<long double>(imag) + c_im)};
}

template <EscapeTest test>
inline bool x87_escapes(Orbit z) {
    long double zr = z.zr, zi = z.zi;
    if constexpr (test == EscapeTest::square) {
        return !(zr * zr + zi * zi < 2.0L);
    } else {
        return !(2.0L > (zr < 0 ? -zr : zr) + (zi < 0 ? -zi : zi));
    }
}

// Two orbit states that compare equal as numbers evolve alike: they can only
// differ in the sign of a zero part, and a zero part's sign reaches the next
// state only as the sign of a zero again (zero squares are +0, a zero
// product stays zero), so every later escape test sees the same magnitudes.
inline bool same_state(Orbit a, Orbit b) { return a.zr == b.zr && a.zi == b.zi; }

}  // namespace orv
