#include "render/escape.h"

namespace orv {

// The straightforward kernel: every operation in x87 extended precision, with
// the roundings to double written out as casts. -ffp-contract=off keeps the
// compiler from fusing any of it.
Orbit escape_step(Orbit z, double c_re, double c_im) {
    long double zr = z.zr, zi = z.zi;
    auto real = static_cast<double>(zr * zr - zi * zi);
    auto imag = static_cast<double>(zr * zi * 2.0L);
    return Orbit{static_cast<double>(static_cast<long double>(real) + c_re),
                 static_cast<double>(static_cast<long double>(imag) + c_im)};
}

bool escapes(EscapeTest test, Orbit z) {
    long double zr = z.zr, zi = z.zi;
    if (test == EscapeTest::square) return !(zr * zr + zi * zi < 2.0L);
    return !(2.0L > (zr < 0 ? -zr : zr) + (zi < 0 ? -zi : zi));
}

namespace {
template <EscapeTest test>
int16_t count(double c_re, double c_im, int16_t max_iter) {
    Orbit z{c_re, c_im};
    int16_t iterations = 0;
    for (;;) {
        z = escape_step(z, c_re, c_im);
        ++iterations;
        if (iterations >= max_iter) break;
        if (escapes(test, z)) break;
    }
    return iterations;
}
}  // namespace

int16_t escape_count_sum(double c_re, double c_im, int16_t max_iter) {
    return count<EscapeTest::sum>(c_re, c_im, max_iter);
}

int16_t escape_count_square(double c_re, double c_im, int16_t max_iter) {
    return count<EscapeTest::square>(c_re, c_im, max_iter);
}

double extended_add(double a, double b) {
    return static_cast<double>(static_cast<long double>(a) + static_cast<long double>(b));
}

}  // namespace orv
