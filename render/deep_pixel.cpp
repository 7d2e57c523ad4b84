// The arithmetic of one pixel of the deep engine (render/deep_frame.h) and
// the scalar kernel built on it. The vector kernels repeat deep_step and
// deep_test operation for operation; change them together.
#include <cmath>
#include <cstdlib>

#include "render/deep_double_double.h"
#include "render/deep_frame.h"
#include "render/deep_kernels.h"
#include "render/deep_reference.h"

namespace orv {

namespace {

// The number types a pixel is followed in: doubles in every kernel, and
// double-double for the pixels computed again, against the orbit's points
// with their rests (to about 77 bits). Per type the factors of the error
// bound: a step's rounding (render/deep_frame.h), that of forming z from
// the reference (which a rebase carries into w), and for double-double the
// rounding of z to the doubles its escape value is formed in.
template <class Real>
struct Rounding;

template <>
struct Rounding<double> {
    static constexpr double step = deep_step_rounding;
    static constexpr double reference = deep_unit * (1 + 0x1p-20);
    static constexpr double to_doubles = 0;
};

template <>
struct Rounding<Dd> {
    static constexpr double step = 0x1p-75;
    static constexpr double reference = 0x1p-76;
    static constexpr double to_doubles = deep_unit;
};

// The rounding of an escape value formed in doubles: a unit, with a little
// to spare.
constexpr double value_rounding = deep_unit * (1 + 0x1p-20);

template <class Real>
Real part(double value, float rest);
template <>
double part<double>(double value, float /*rest*/) {
    return value;
}
template <>
Dd part<Dd>(double value, float rest) {
    return quick_two_sum(value, value * rest);
}

// A pixel followed in double-double.
struct CarefulPixel {
    Dd wr, wi, dr, di;
    double ad = 0, e = 0;
    int64_t m = 1, k = 1;
};

template <class Pixel>
DeepMove test_pixel(const DeepFrame& frame, Pixel& pixel, int32_t& count) {
    using Real = decltype(pixel.wr);
    using Units = Rounding<Real>;
    if (pixel.k > frame.limit) {
        count = frame.limit;
        return DeepMove::done;
    }
    const OrbitPoint& z_ref = frame.orbit[pixel.m];
    const Real ref_re = part<Real>(z_ref.re, z_ref.rest_re), ref_im = part<Real>(z_ref.im, z_ref.rest_im);
    const Real ur = frame.scale * pixel.wr;
    const Real ui = frame.scale * pixel.wi;
    const Real zr = ref_re + ur;
    const Real zi = ref_im + ui;
    const double az = std::abs(hi(zr)) + std::abs(hi(zi));
    const double a_ref = std::abs(z_ref.re) + std::abs(z_ref.im);
    // The error of z: that of S w, the reference's rounding, this sum's.
    const double ez = frame.scale * pixel.e + Units::reference * (a_ref + az);
    double z_error = ez;
    if constexpr (Units::to_doubles != 0) z_error += Units::to_doubles * az;
    double value, band;
    if (frame.test == EscapeTest::square) {
        value = hi(zr) * hi(zr) + hi(zi) * hi(zi);
        band = ((2 * az) * z_error + z_error * z_error) + (2 * value_rounding) * value;
    } else {
        value = az;
        band = 2 * z_error + value_rounding * value;
    }
    if (value - band >= 2.0) {
        count = static_cast<int32_t>(pixel.k - 1);
        return DeepMove::done;
    }
    if (!(value + band < 2.0)) {
        count = deep_flagged;
        return DeepMove::done;
    }
    const double au = std::abs(hi(ur)) + std::abs(hi(ui));
    if (az < au || pixel.m == frame.last) {
        // Rebase: the pixel goes on from z against the orbit's start.
        pixel.wr = frame.inverse_scale * zr;
        pixel.wi = frame.inverse_scale * zi;
        pixel.e = ez * frame.inverse_scale;
        pixel.m = 0;
    }
    return DeepMove::going;
}

template <class Pixel>
DeepMove step_pixel(const DeepFrame& frame, Pixel& pixel, int32_t& count) {
    using Real = decltype(pixel.wr);
    const OrbitPoint& z_ref = frame.orbit[pixel.m];
    const Real ref_re = part<Real>(z_ref.re, z_ref.rest_re), ref_im = part<Real>(z_ref.im, z_ref.rest_im);
    const double s = frame.scale;
    const Real ur = s * pixel.wr;
    const Real ui = s * pixel.wi;
    const Real tr = (ref_re + ref_re) + ur;
    const Real ti = (ref_im + ref_im) + ui;
    const Real nwr = (tr * pixel.wr - ti * pixel.wi) + pixel.dr;
    const Real nwi = (tr * pixel.wi + ti * pixel.wr) + pixel.di;
    // An error of w grows with the derivative of the step, 2 z (z = Z + S w
    // as the test formed it), and the step adds its rounding and that of the
    // reference.
    const double zr = hi(ref_re + ur);
    const double zi = hi(ref_im + ui);
    const double growth = 2 * std::sqrt(zr * zr + zi * zi);
    const double aw = std::abs(hi(pixel.wr)) + std::abs(hi(pixel.wi));
    const double at = std::abs(hi(tr)) + std::abs(hi(ti));
    const double a_ref = std::abs(z_ref.re) + std::abs(z_ref.im);
    const double e = pixel.e;
    pixel.e = (growth + s * e) * e + Rounding<Real>::step * ((a_ref + at) * (aw + e) + pixel.ad);
    pixel.wr = nwr;
    pixel.wi = nwi;
    ++pixel.m;
    ++pixel.k;
    return test_pixel(frame, pixel, count);
}

}  // namespace

DeepPixel deep_start(const DeepFrame& frame, int x, int y) {
    DeepPixel pixel;
    pixel.dr = static_cast<double>(x - frame.centre_column) * frame.pixel_step;
    pixel.di = static_cast<double>(frame.centre_row - y) * frame.pixel_step;
    pixel.wr = pixel.dr;
    pixel.wi = pixel.di;
    pixel.ad = std::abs(pixel.dr) + std::abs(pixel.di);
    // d is the offset times pixel_step, each rounded once.
    pixel.e = 2 * deep_unit * pixel.ad;
    return pixel;
}

DeepMove deep_test(const DeepFrame& frame, DeepPixel& pixel, int32_t& count) { return test_pixel(frame, pixel, count); }

DeepMove deep_step(const DeepFrame& frame, DeepPixel& pixel, int32_t& count) { return step_pixel(frame, pixel, count); }

int32_t deep_careful_count(const DeepFrame& frame, int x, int y) {
    CarefulPixel pixel;
    const Dd step{frame.pixel_step, frame.pixel_step_rest};
    pixel.dr = Dd{static_cast<double>(x - frame.centre_column), 0} * step;
    pixel.di = Dd{static_cast<double>(frame.centre_row - y), 0} * step;
    pixel.wr = pixel.dr;
    pixel.wi = pixel.di;
    pixel.ad = std::abs(pixel.dr.hi) + std::abs(pixel.di.hi);
    // d to double-double, and step / S to about 106 bits.
    pixel.e = 0x1p-100 * pixel.ad;
    int32_t count = 0;
    while (step_pixel(frame, pixel, count) == DeepMove::going) {
    }
    return count;
}

bool deep_can_skip(const DeepFrame& frame, const DeepPixel& pixel) {
    constexpr int64_t span = int64_t{1} << deep_lowest_level;
    if (pixel.k + (span - 1) > frame.limit) return false;
    // The radius holds for every w within the error bound, the true one too.
    return (std::abs(pixel.wr) + std::abs(pixel.wi)) + pixel.e < frame.orbit[pixel.m].radius;
}

namespace {

// The highest level whose span starts at m and is valid for the pixel
// (deep_can_skip has said the lowest is), as an index from the lowest.
int best_level(const DeepFrame& frame, const DeepPixel& pixel) {
    const int64_t offset = pixel.m - 1;
    int top = frame.levels - 1;
    if (offset != 0) {
        const int aligned = __builtin_ctzll(static_cast<unsigned long long>(offset)) - frame.lowest_level;
        if (aligned < top) top = aligned;
    }
    const double reach = (std::abs(pixel.wr) + std::abs(pixel.wi)) + pixel.e;
    for (int level = top; level > 0; --level) {
        const int shift = frame.lowest_level + level;
        const int64_t j = offset >> shift;
        if (j >= frame.level_entries[level] || pixel.k + (int64_t{1} << shift) - 1 > frame.limit) continue;
        if (reach < frame.table[frame.level_start[level] + j].radius) return level;
    }
    return 0;
}

}  // namespace

DeepMove deep_skips(const DeepFrame& frame, DeepPixel& pixel, int32_t& count, int64_t& skipped) {
    while (deep_can_skip(frame, pixel)) {
        const int level = best_level(frame, pixel);
        const int shift = frame.lowest_level + level;
        const int64_t span = int64_t{1} << shift;
        const BlaStep& skip = frame.table[frame.level_start[level] + ((pixel.m - 1) >> shift)];
        const double nwr = (skip.ar * pixel.wr - skip.ai * pixel.wi) + (skip.br * pixel.dr - skip.bi * pixel.di);
        const double nwi = (skip.ar * pixel.wi + skip.ai * pixel.wr) + (skip.br * pixel.di + skip.bi * pixel.dr);
        // The error grows with |A|; the skip adds the terms the linear map
        // drops (for any w within the bound) and the rounding of A and B (a
        // few units per level) and of this sum.
        const double an = std::sqrt(skip.ar * skip.ar + skip.ai * skip.ai);
        const double bn = std::sqrt(skip.br * skip.br + skip.bi * skip.bi);
        const double aw = std::abs(pixel.wr) + std::abs(pixel.wi);
        const double reach = (aw + pixel.e) + pixel.ad;
        const double rounding = static_cast<double>(4 * level + 8) * deep_unit;
        pixel.e = an * pixel.e + (skip.quadratic * reach) * reach + rounding * (an * aw + bn * pixel.ad);
        pixel.wr = nwr;
        pixel.wi = nwi;
        pixel.m += span;
        pixel.k += span;
        ++skipped;
        if (deep_test(frame, pixel, count) == DeepMove::done) return DeepMove::done;
    }
    return DeepMove::going;
}

void deep_scalar_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats) {
    for (int i = 0; i < n; ++i) {
        DeepPixel pixel = deep_start(frame, first + i, y);
        int32_t count = 0;
        for (;;) {
            if (deep_skips(frame, pixel, count, stats.skips) == DeepMove::done) break;
            ++stats.steps;
            if (deep_step(frame, pixel, count) == DeepMove::done) break;
        }
        counts[i] = count;
    }
}

}  // namespace orv
