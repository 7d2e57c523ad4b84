#include "render/deep_reference.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "render/deep_direct.h"
#include "render/deep_double_double.h"
#include "render/quiet_signals.h"

namespace orv {

namespace {

// MPFR numbers of one precision, cleared on the way out.
class MpfrSet {
public:
    MpfrSet(long precision, int count) : values_(static_cast<size_t>(count)) {
        for (mpfr_t& value : values_) mpfr_init2(value, precision);
    }
    ~MpfrSet() {
        for (mpfr_t& value : values_) mpfr_clear(value);
    }
    MpfrSet(const MpfrSet&) = delete;
    MpfrSet& operator=(const MpfrSet&) = delete;
    mpfr_ptr operator[](int index) { return values_[static_cast<size_t>(index)]; }

private:
    std::vector<mpfr_t> values_;
};

struct ComplexDd {
    Dd re, im;
};

ComplexDd operator*(const ComplexDd& x, const ComplexDd& y) {
    return {x.re * y.re + -(x.im * y.im), x.re * y.im + x.im * y.re};
}

ComplexDd operator+(const ComplexDd& x, const ComplexDd& y) { return {x.re + y.re, x.im + y.im}; }

double magnitude(const ComplexDd& x) { return std::hypot(x.re.hi, x.im.hi); }

bool escapes_in_doubles(EscapeTest test, double zr, double zi) {
    if (test == EscapeTest::square) return zr * zr + zi * zi >= 2.0;
    return std::abs(zr) + std::abs(zi) >= 2.0;
}

// The radius below which |delta| keeps z = Z + delta from escaping, with a
// factor 2 to spare.
double escape_margin(EscapeTest test, double zr, double zi) {
    const double margin = test == EscapeTest::square ? (std::sqrt(2.0) - std::hypot(zr, zi)) / 2
                                                     : (2.0 - std::abs(zr) - std::abs(zi)) / 2;
    return margin > 0 ? margin : 0.0;
}

// A span's radius after x then y: the delta entering y is at most
// |Ax| r + |Bx| d_max and must lie within y's radius.
double merged_radius(double x_radius, double y_radius, double a, double b, double d_max) {
    const double room = y_radius - b * d_max;
    if (a == 0.0) return room > 0 ? x_radius : 0.0;
    return std::min(x_radius, std::max(0.0, room / a));
}

// The dropped terms after x then y: x's carried through Ay, and y's, whose
// input |w_mid| + |d| is at most (|Ax| + |Bx| + 1)(|w| + |d|).
double merged_quadratic(double x_quadratic, double y_quadratic, double y_a, double a, double b) {
    const double growth = a + b + 1;
    return y_a * x_quadratic + (y_quadratic * growth) * growth;
}

// An entry that is not finite everywhere is never taken.
BlaStep checked(BlaStep entry) {
    const bool finite = std::isfinite(entry.ar) && std::isfinite(entry.ai) && std::isfinite(entry.br) &&
                        std::isfinite(entry.bi) && std::isfinite(entry.radius) && std::isfinite(entry.quadratic);
    if (!finite) entry.radius = 0.0;
    return entry;
}

// A span of the lowest level, in double-double.
struct SpanDd {
    ComplexDd a, b;
    double radius = 0, quadratic = 0;
};

// The single step from Z_m: A = 2 Z_m, B = 1, valid while the dropped
// delta^2 stays below the rounding of 2 Z_m delta and z cannot escape. It
// drops S w^2: quadratic S.
SpanDd single_step(const ComplexDd& z, const SkipUnits& units) {
    SpanDd step;
    step.a = {{2 * z.re.hi, 2 * z.re.lo}, {2 * z.im.hi, 2 * z.im.lo}};
    step.b = {{1.0, 0.0}, {0.0, 0.0}};
    const double linear = deep_unit * 2 * std::hypot(z.re.hi, z.im.hi);
    step.radius = std::min(linear, escape_margin(units.test, z.re.hi, z.im.hi)) * units.inverse_scale;
    step.quadratic = units.scale;
    return step;
}

SpanDd merge(const SpanDd& x, const SpanDd& y, double d_max) {
    SpanDd out;
    out.a = y.a * x.a;
    out.b = y.a * x.b + y.b;
    const double a = magnitude(x.a), b = magnitude(x.b);
    out.radius = merged_radius(x.radius, y.radius, a, b, d_max);
    out.quadratic = merged_quadratic(x.quadratic, y.quadratic, magnitude(y.a), a, b);
    return out;
}

BlaStep to_entry(const SpanDd& span) {
    return checked({span.a.re.hi + span.a.re.lo, span.a.im.hi + span.a.im.lo, span.b.re.hi + span.b.re.lo,
                    span.b.im.hi + span.b.im.lo, span.radius, span.quadratic});
}

// x then y in doubles, for the levels above the lowest.
BlaStep merge(const BlaStep& x, const BlaStep& y, double d_max) {
    BlaStep out;
    out.ar = y.ar * x.ar - y.ai * x.ai;
    out.ai = y.ar * x.ai + y.ai * x.ar;
    out.br = (y.ar * x.br - y.ai * x.bi) + y.br;
    out.bi = (y.ar * x.bi + y.ai * x.br) + y.bi;
    const double a = std::hypot(x.ar, x.ai), b = std::hypot(x.br, x.bi);
    out.radius = merged_radius(x.radius, y.radius, a, b, d_max);
    out.quadratic = merged_quadratic(x.quadratic, y.quadratic, std::hypot(y.ar, y.ai), a, b);
    return checked(out);
}

// Folds the single steps from m = 1 on into spans of the lowest level as
// the orbit's points arrive.
class LowestLevel {
public:
    LowestLevel(const SkipUnits& units, std::vector<BlaStep>& table) : units_(units), table_(table) {}
    void add(int64_t m, const ComplexDd& z) {
        constexpr int64_t span = int64_t{1} << deep_lowest_level;
        const SpanDd step = single_step(z, units_);
        const int64_t position = (m - 1) % span;
        current_ = position == 0 ? step : merge(current_, step, units_.d_max);
        if (position == span - 1) table_.push_back(to_entry(current_));
    }

private:
    const SkipUnits& units_;
    std::vector<BlaStep>& table_;
    SpanDd current_;
};

// The double nearest z and the rest, as a double-double.
ComplexDd split(mpfr_srcptr re, mpfr_srcptr im, mpfr_ptr scratch) {
    const double hi_re = mpfr_get_d(re, MPFR_RNDN);
    const double hi_im = mpfr_get_d(im, MPFR_RNDN);
    mpfr_sub_d(scratch, re, hi_re, MPFR_RNDN);
    const double lo_re = mpfr_get_d(scratch, MPFR_RNDN);
    mpfr_sub_d(scratch, im, hi_im, MPFR_RNDN);
    return {{hi_re, lo_re}, {hi_im, mpfr_get_d(scratch, MPFR_RNDN)}};
}

OrbitPoint point(const ComplexDd& z) {
    OrbitPoint p;
    p.re = z.re.hi;
    p.im = z.im.hi;
    p.rest_re = z.re.hi != 0 ? static_cast<float>(z.re.lo / z.re.hi) : 0.0f;
    p.rest_im = z.im.hi != 0 ? static_cast<float>(z.im.lo / z.im.hi) : 0.0f;
    return p;
}

// Runs body(first, end) over [0, count) in `threads` pieces. The pieces
// whose thread the system will not start are run here too.
template <class Body>
void in_parallel(int64_t count, int threads, const Body& body) {
    const int pieces = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, count / 4096)));
    const auto run_piece = [&](int piece) { body(count * piece / pieces, count * (piece + 1) / pieces); };
    std::vector<std::thread> workers;
    int started = 1;
    {
        const QuietSignals quiet;
        try {
            for (; started < pieces; ++started) workers.emplace_back(run_piece, started);
        } catch (const std::system_error&) {
            // fewer threads: the pieces from `started` on are run below
        }
    }
    run_piece(0);
    for (int piece = started; piece < pieces; ++piece) run_piece(piece);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

bool compute_reference_orbit(const ExactNumber& re, const ExactNumber& im, long precision, int32_t limit,
                             const SkipUnits& units, const std::atomic<bool>* stop, DeepReference& reference) {
    MpfrSet v(precision, 8);
    mpfr_ptr zr = v[0], zi = v[1], cr = v[2], ci = v[3], sr = v[4], si = v[5], product = v[6], scratch = v[7];
    mpfr_set_q(cr, re.get(), MPFR_RNDN);
    mpfr_set_q(ci, im.get(), MPFR_RNDN);
    mpfr_set(zr, cr, MPFR_RNDN);
    mpfr_set(zi, ci, MPFR_RNDN);
    std::vector<OrbitPoint>& orbit = reference.orbit;
    orbit.clear();
    orbit.reserve(static_cast<size_t>(limit) + 2);
    reference.table.clear();
    // Room for every level, so that the levels above need no copy.
    reference.table.reserve(2 * ((static_cast<size_t>(limit) >> deep_lowest_level) + 1));
    LowestLevel lowest(units, reference.table);
    const ComplexDd c = split(zr, zi, scratch);
    lowest.add(1, c);
    orbit.push_back(OrbitPoint{});
    orbit.push_back(point(c));
    int64_t index = 1;
    bool escaped = false;
    while (index < limit && !escaped) {
        mpfr_sqr(sr, zr, MPFR_RNDN);
        mpfr_sqr(si, zi, MPFR_RNDN);
        deep_mpfr_step(zr, zi, sr, si, cr, ci, product);
        ++index;
        const ComplexDd z = split(zr, zi, scratch);
        lowest.add(index, z);
        orbit.push_back(point(z));
        escaped = escapes_in_doubles(units.test, z.re.hi, z.im.hi);
        if ((index & 0xffff) == 0 && stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    }
    orbit.push_back(OrbitPoint{});
    if (orbit.capacity() > orbit.size() + orbit.size() / 4) orbit.shrink_to_fit();
    // Spans that would pass the orbit's end are not kept.
    reference.table.resize(std::min(reference.table.size(), static_cast<size_t>((index - 1) >> deep_lowest_level)));
    reference.last = index;
    reference.escaped = escaped;
    reference.precision = precision;
    return true;
}

void build_skip_table(DeepReference& reference, const SkipUnits& units, int threads) {
    const int64_t steps = reference.last - 1;  // single steps from m = 1 .. last - 1
    std::vector<int64_t> entries;
    std::vector<size_t> starts;
    size_t total = 0;
    for (int level = deep_lowest_level; level < 62 && (steps >> level) > 0; ++level) {
        starts.push_back(total);
        entries.push_back(steps >> level);
        total += static_cast<size_t>(steps >> level);
    }
    reference.level_start = starts;
    reference.level_entries = entries;
    reference.levels = static_cast<int>(entries.size());
    reference.table.resize(total);
    BlaStep* table = reference.table.data();
    for (int level = 1; level < reference.levels; ++level) {
        const BlaStep* below = table + starts[static_cast<size_t>(level - 1)];
        BlaStep* here = table + starts[static_cast<size_t>(level)];
        in_parallel(entries[static_cast<size_t>(level)], threads, [&](int64_t first, int64_t end) {
            for (int64_t j = first; j < end; ++j) here[j] = merge(below[2 * j], below[2 * j + 1], units.d_max);
        });
    }
    // Beside each point that starts a span of the lowest level, its radius.
    for (int64_t j = 0; j < (entries.empty() ? 0 : entries[0]); ++j)
        reference.orbit[static_cast<size_t>(1 + (j << deep_lowest_level))].radius = table[j].radius;
}

}  // namespace orv
