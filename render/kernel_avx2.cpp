#include "render/kernel_avx2.h"

#include <immintrin.h>

#include "render/kernel_x87.h"

// Everything that touches AVX2 or FMA is compiled for those extensions alone
// and reached only after avx2_supported() said yes. Scheduling before register
// allocation interleaves the vectors in flight further; measured, it is worth
// about a tenth of the vector loop's speed.
#define ORV_AVX2 __attribute__((target("avx2,fma"), optimize("schedule-insns", "sched-pressure")))

namespace orv {

bool avx2_supported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

namespace {

// How the step reproduces x87 arithmetic.
//
// A value x that is known exactly as head + tail, with head = x rounded to
// double, lies in the binade of head (or just below a power-of-two head). Its
// 64-bit grid there is g = ulp(head) / 2^11. The constant K = 1.5 * 2^52 * g
// has ulp g, so (K - tail) - K is -tail rounded to a multiple of g, ties to an
// even multiple; head is a multiple of 2g, so head + that rounding is x
// rounded to 64 bits, ties to even, exactly as the x87 unit rounds. Stored as
// the pair (head, rounded tail) it loses nothing; adding the two in double
// rounds that 64-bit value to double once, which is the double rounding of
// the definition. (Writing head - ((K - tail) - K) keeps the sign of a zero
// head, as x87 does.)
//
// The one place where head's binade is not x's is a head that is a power of
// two with x just below it. For a final rounding to double this does not
// matter: x and both its roundings to 64 bits lie between the midpoint below
// head and head, and all of those round to head. For the squares, which are
// kept in 64 bits, it cannot happen: no double has a square just below a
// power of two (the even powers' roots are doubles, and the double nearest
// below sqrt(2) squares to 2(1 - 2^-52.3), more than half an ulp below 2).
//
// Exactness needs the products' error terms and grids to be representable and
// the difference of the two rounded squares, four terms, to fit in two
// doubles. That holds when each part of z is 0 or at least 2^-480 and, when
// both are nonzero, they are within a factor of 2^19 of each other (their
// squares' exponents then differ by at most 39, and the rounded tails differ
// by at most 52 bits). Lanes outside that, and z = 0, are declined and take
// the x87 step. Sums of two doubles are exact as TwoSum pairs anywhere below
// overflow; their grid constant is kept normal by clamping the exponent,
// which is harmless because a sum that small has no tail.

constexpr long long exponent_field = 0x7FF0000000000000LL;
constexpr long long magnitude_bits = 0x7FFFFFFFFFFFFFFFLL;
constexpr long long grid_bias = (1LL << 51) - (11LL << 52);
constexpr long long lowest_grid_exponent = 12LL << 52;

// The vector loop keeps several vectors in flight and runs every operation
// on all of them in turn, so that independent work stands next to each
// other in the instruction stream and the out-of-order window sees it.
template <int N>
struct Pack {
    __m256d v[N];
};

#define ORV_INLINE ORV_AVX2 inline __attribute__((always_inline))
#define ORV_EACH(i, N) _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i)

template <int N>
ORV_INLINE Pack<N> splat(__m256d x) {
    Pack<N> r;
    ORV_EACH(i, N) r.v[i] = x;
    return r;
}

template <int N>
ORV_INLINE Pack<N> splat_bits(long long bits) {
    return splat<N>(_mm256_castsi256_pd(_mm256_set1_epi64x(bits)));
}

#define ORV_BINARY(name, expression)                            \
    template <int N>                                            \
    ORV_INLINE Pack<N> name(Pack<N> a, Pack<N> b) {             \
        Pack<N> r;                                              \
        ORV_EACH(i, N) r.v[i] = expression(a.v[i], b.v[i]);     \
        return r;                                               \
    }

ORV_INLINE __m256d add_bits(__m256d a, __m256d b) {
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(a), _mm256_castpd_si256(b)));
}
ORV_INLINE __m256d max_bits32(__m256d a, __m256d b) {
    return _mm256_castsi256_pd(_mm256_max_epi32(_mm256_castpd_si256(a), _mm256_castpd_si256(b)));
}
ORV_INLINE __m256d cmp_neq(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
ORV_INLINE __m256d cmp_eq(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
ORV_INLINE __m256d cmp_lt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
ORV_INLINE __m256d cmp_ge(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
ORV_INLINE __m256d cmp_nlt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }

ORV_BINARY(add, _mm256_add_pd)
ORV_BINARY(sub, _mm256_sub_pd)
ORV_BINARY(mul, _mm256_mul_pd)
ORV_BINARY(bit_and, _mm256_and_pd)
ORV_BINARY(bit_or, _mm256_or_pd)
ORV_BINARY(minimum, _mm256_min_pd)
ORV_BINARY(maximum, _mm256_max_pd)
ORV_BINARY(add_integer, add_bits)
ORV_BINARY(max_integer32, max_bits32)
ORV_BINARY(not_equal, cmp_neq)
ORV_BINARY(equal, cmp_eq)
ORV_BINARY(less, cmp_lt)
ORV_BINARY(greater_equal, cmp_ge)
ORV_BINARY(not_less, cmp_nlt)

// a * b - c, fused.
template <int N>
ORV_INLINE Pack<N> multiply_subtract(Pack<N> a, Pack<N> b, Pack<N> c) {
    Pack<N> r;
    ORV_EACH(i, N) r.v[i] = _mm256_fmsub_pd(a.v[i], b.v[i], c.v[i]);
    return r;
}

// mask ? b : a, lane by lane.
template <int N>
ORV_INLINE Pack<N> select(Pack<N> a, Pack<N> b, Pack<N> mask) {
    Pack<N> r;
    ORV_EACH(i, N) r.v[i] = _mm256_blendv_pd(a.v[i], b.v[i], mask.v[i]);
    return r;
}

// 1.5 * 2^(e - 11) for head in [2^e, 2^(e+1)); for head = 0 a finite value.
template <int N>
ORV_INLINE Pack<N> grid_constant(Pack<N> head) {
    return add_integer(bit_and(head, splat_bits<N>(exponent_field)), splat_bits<N>(grid_bias));
}

// The same for any magnitude: exponent fields below 12 act as 12. The
// exponent sits in the upper 32-bit half of each lane, the lower half is
// zero, so a 32-bit signed maximum is a 64-bit one here.
template <int N>
ORV_INLINE Pack<N> grid_constant_clamped(Pack<N> head) {
    Pack<N> exponent = max_integer32(bit_and(head, splat_bits<N>(exponent_field)), splat_bits<N>(lowest_grid_exponent));
    return add_integer(exponent, splat_bits<N>(grid_bias));
}

// head + tail rounded to 64 bits and then to double.
template <int N>
ORV_INLINE Pack<N> round_twice(Pack<N> head, Pack<N> tail, Pack<N> grid) {
    return sub(head, sub(sub(grid, tail), grid));
}

// The exact sum a + b as head + tail (Knuth's TwoSum).
template <int N>
ORV_INLINE Pack<N> two_sum_tail(Pack<N> a, Pack<N> b, Pack<N> sum) {
    Pack<N> b_part = sub(sum, a);
    return add(sub(a, sub(sum, b_part)), sub(b, b_part));
}

// ext(a + b) rounded to double is the double sum unless the two roundings
// disagree; the lanes where they do are added to doubt.
template <int N>
ORV_INLINE Pack<N> extended_sum(Pack<N> a, Pack<N> b, Pack<N>& doubt) {
    Pack<N> sum = add(a, b);
    Pack<N> tail = two_sum_tail(a, b, sum);
    Pack<N> rounded = round_twice(sum, tail, grid_constant_clamped(sum));
    doubt = bit_or(doubt, not_equal(rounded, sum));
    return sum;
}

template <int N>
struct VectorStep {
    Pack<N> zr, zi;
    // Lanes where rounding twice (to 64 bits, then to double) may give other
    // than rounding once; their zr and zi are not the step's and they take
    // the x87 step.
    Pack<N> doubt;
};

// One step of the definition. square_re = zr*zr and square_im = zi*zi in
// double, computed by the caller, which also screens escapes with them.
//
// Each value stored as a double is head + tail rounded twice, and that is
// head, the sum rounded once, except in the rare lanes where the 64-bit
// rounding lands on a midpoint between doubles. So the step carries head
// on and computes the twice-rounded value beside it, only to compare: the
// chain from one z to the next is then free of the rounding sequences, and
// the doubtful lanes are redone.
template <int N>
ORV_INLINE VectorStep<N> vector_step(Pack<N> zr, Pack<N> zi, Pack<N> square_re, Pack<N> square_im, Pack<N> c_re,
                                     Pack<N> c_im) {
    // Real part: ext(ext(zr*zr) - ext(zi*zi)) to double.
    Pack<N> square_re_tail = multiply_subtract(zr, zr, square_re);
    Pack<N> square_im_tail = multiply_subtract(zi, zi, square_im);
    Pack<N> grid_re = grid_constant(square_re);
    Pack<N> grid_im = grid_constant(square_im);
    // The negated 64-bit tails: ext(zr*zr) = square_re - negated_re.
    Pack<N> negated_re = sub(sub(grid_re, square_re_tail), grid_re);
    Pack<N> negated_im = sub(sub(grid_im, square_im_tail), grid_im);
    Pack<N> heads = sub(square_re, square_im);
    Pack<N> heads_part = sub(heads, square_re);
    Pack<N> heads_tail = sub(sub(square_re, sub(heads, heads_part)), add(square_im, heads_part));
    Pack<N> tails = add(heads_tail, sub(negated_im, negated_re));
    Pack<N> real = add(heads, tails);
    Pack<N> real_tail = two_sum_tail(heads, tails, real);
    Pack<N> doubt = not_equal(round_twice(real, real_tail, grid_constant_clamped(real)), real);

    // Imaginary part: ext(zr*zi) * 2 to double, as ext(2zr*zi) (doubling is exact).
    Pack<N> twice_re = add(zr, zr);
    Pack<N> imaginary = mul(twice_re, zi);
    Pack<N> imaginary_tail = multiply_subtract(twice_re, zi, imaginary);
    doubt = bit_or(doubt, not_equal(round_twice(imaginary, imaginary_tail, grid_constant(imaginary)), imaginary));

    Pack<N> next_re = extended_sum(real, c_re, doubt);
    Pack<N> next_im = extended_sum(imaginary, c_im, doubt);
    return VectorStep<N>{next_re, next_im, doubt};
}

// Lanes whose z the vector step cannot take exactly (see above).
template <int N>
ORV_INLINE Pack<N> declined_lanes(Pack<N> magnitude_re, Pack<N> magnitude_im) {
    Pack<N> low = minimum(magnitude_re, magnitude_im);
    Pack<N> high = maximum(magnitude_re, magnitude_im);
    // With one part zero only the other needs to be large enough.
    low = select(low, high, equal(low, splat<N>(_mm256_setzero_pd())));
    Pack<N> least = maximum(mul(high, splat<N>(_mm256_set1_pd(0x1p-19))), splat<N>(_mm256_set1_pd(0x1p-480)));
    return less(low, least);
}

// Lanes that may have escaped: a superset of the lanes that have (NaN
// included); the x87 test decides. The sum test's sum in double reaches 2
// whenever the extended one does. For the square test the double sum of the
// double squares is within 2^-50 of the extended value.
template <EscapeTest test, int N>
ORV_INLINE Pack<N> escape_candidates(Pack<N> magnitude_re, Pack<N> magnitude_im, Pack<N> square_re,
                                     Pack<N> square_im) {
    if constexpr (test == EscapeTest::square) {
        return not_less(add(square_re, square_im), splat<N>(_mm256_set1_pd(2.0 - 0x1p-40)));
    } else {
        return not_less(add(magnitude_re, magnitude_im), splat<N>(_mm256_set1_pd(2.0)));
    }
}

template <int N>
ORV_INLINE Pack<N> magnitude(Pack<N> value) {
    return bit_and(value, splat_bits<N>(magnitude_bits));
}

template <int N>
ORV_INLINE Pack<N> load(const double* p) {
    Pack<N> r;
    ORV_EACH(i, N) r.v[i] = _mm256_load_pd(p + 4 * i);
    return r;
}

template <int N>
ORV_INLINE void store(double* p, Pack<N> x) {
    ORV_EACH(i, N) _mm256_store_pd(p + 4 * i, x.v[i]);
}

// The lanes of a kernel run, kept in memory between the vector loop's
// stretches. Lane l of vector v is index 4v + l.
template <int vectors>
struct Lanes {
    static constexpr int count = 4 * vectors;
    alignas(32) double zr[count];
    alignas(32) double zi[count];
    alignas(32) double c_re[count];
    alignas(32) double iterations[count];  // the count of z
    alignas(32) double saved_re[count];    // the state saved for cycle detection
    alignas(32) double saved_im[count];
    alignas(32) double save_at[count];     // the count at which the next state is saved
    alignas(32) double active[count];      // all ones for a lane with a point, else zero
    // Written by the vector loop before it hands over to handle_events.
    alignas(32) double previous_re[count];
    alignas(32) double previous_im[count];
    int event_bits[vectors];
    int cycle_bits[vectors];
    int pixel[count];
};

struct Row {
    const double* c_re;
    int n;
    int next;
    double c_im;
    int16_t max_iter;
    int16_t* counts;
    int active_lanes;
};

// Puts the row's next point into the lane, after its first step (the vector
// loop begins with the escape test), or retires the lane.
template <int vectors>
void fill_lane(Lanes<vectors>& lanes, Row& row, int lane) {
    if (row.next >= row.n) {
        if (lanes.active[lane] != 0.0) --row.active_lanes;
        lanes.active[lane] = 0.0;
        lanes.zr[lane] = lanes.zi[lane] = lanes.c_re[lane] = 0.0;
        lanes.iterations[lane] = 1.0;
        return;
    }
    if (lanes.active[lane] == 0.0) ++row.active_lanes;
    int pixel = row.next++;
    double c_re = row.c_re[pixel];
    Orbit z = x87_step(Orbit{c_re, row.c_im}, c_re, row.c_im);
    lanes.pixel[lane] = pixel;
    lanes.c_re[lane] = c_re;
    lanes.zr[lane] = z.zr;
    lanes.zi[lane] = z.zi;
    lanes.iterations[lane] = 1.0;
    lanes.saved_re[lane] = c_re;
    lanes.saved_im[lane] = row.c_im;
    lanes.save_at[lane] = 1.0;
    double all_ones;
    long long bits = -1;
    __builtin_memcpy(&all_ones, &bits, sizeof all_ones);
    lanes.active[lane] = all_ones;
}

// The lanes that raised an event in the last vector pass: each one has
// finished (limit, escape, cycle) and is refilled, or continues with the x87
// step, which covers both declined lanes and false escape alarms.
template <int vectors, EscapeTest test, bool cycles>
__attribute__((noinline)) void handle_events(Lanes<vectors>& lanes, Row& row) {
    for (int v = 0; v < vectors; ++v) {
        for (int l = 0; l < 4; ++l) {
            if (!(lanes.event_bits[v] >> l & 1)) continue;
            int lane = 4 * v + l;
            if (lanes.active[lane] == 0.0) continue;
            Orbit previous{lanes.previous_re[lane], lanes.previous_im[lane]};
            int count = static_cast<int>(lanes.iterations[lane]) - 1;
            int result = -1;
            if (count >= row.max_iter || x87_escapes<test>(previous)) {
                result = count;
            } else if (cycles && (lanes.cycle_bits[v] >> l & 1)) {
                result = row.max_iter;
            }
            if (result >= 0) {
                row.counts[lanes.pixel[lane]] = static_cast<int16_t>(result);
                fill_lane(lanes, row, lane);
            } else {
                Orbit next = x87_step(previous, lanes.c_re[lane], row.c_im);
                lanes.zr[lane] = next.zr;
                lanes.zi[lane] = next.zi;
            }
        }
    }
}

template <int vectors, EscapeTest test, bool cycles>
ORV_AVX2 void run_row(const double* c_re, int n, double c_im, int16_t max_iter, int16_t* counts) {
    if (max_iter <= 1) {
        for (int i = 0; i < n; ++i) counts[i] = 1;
        return;
    }
    Lanes<vectors> lanes{};
    Row row{c_re, n, 0, c_im, max_iter, counts, 0};
    for (int lane = 0; lane < Lanes<vectors>::count; ++lane) fill_lane(lanes, row, lane);

    using P = Pack<vectors>;
    const P imaginary = splat<vectors>(_mm256_set1_pd(c_im));
    const P limit = splat<vectors>(_mm256_set1_pd(max_iter));
    const P one = splat<vectors>(_mm256_set1_pd(1.0));
    while (row.active_lanes > 0) {
        P zr = load<vectors>(lanes.zr), zi = load<vectors>(lanes.zi), real = load<vectors>(lanes.c_re);
        P iterations = load<vectors>(lanes.iterations), active = load<vectors>(lanes.active);
        P saved_re, saved_im, save_at;
        if constexpr (cycles) {
            saved_re = load<vectors>(lanes.saved_re);
            saved_im = load<vectors>(lanes.saved_im);
            save_at = load<vectors>(lanes.save_at);
        }
        P events, cycle, previous_re, previous_im;
        for (;;) {
            P magnitude_re = magnitude(zr);
            P magnitude_im = magnitude(zi);
            P square_re = mul(zr, zr);
            P square_im = mul(zi, zi);
            P event = bit_or(escape_candidates<test>(magnitude_re, magnitude_im, square_re, square_im),
                             bit_or(greater_equal(iterations, limit), declined_lanes(magnitude_re, magnitude_im)));
            if constexpr (cycles) {
                cycle = bit_and(equal(zr, saved_re), equal(zi, saved_im));
                event = bit_or(event, cycle);
                P save = equal(iterations, save_at);
                saved_re = select(saved_re, zr, save);
                saved_im = select(saved_im, zi, save);
                save_at = add(save_at, bit_and(save_at, save));
            }
            VectorStep<vectors> next = vector_step(zr, zi, square_re, square_im, real, imaginary);
            events = bit_and(bit_or(event, next.doubt), active);
            previous_re = zr;
            previous_im = zi;
            zr = next.zr;
            zi = next.zi;
            iterations = add(iterations, one);
            __m256d any_event = events.v[0];
            for (int v = 1; v < vectors; ++v) any_event = _mm256_or_pd(any_event, events.v[v]);
            if (!_mm256_testz_pd(any_event, any_event)) break;
        }
        store(lanes.zr, zr);
        store(lanes.zi, zi);
        store(lanes.iterations, iterations);
        store(lanes.previous_re, previous_re);
        store(lanes.previous_im, previous_im);
        for (int v = 0; v < vectors; ++v) lanes.event_bits[v] = _mm256_movemask_pd(events.v[v]);
        if constexpr (cycles) {
            store(lanes.saved_re, saved_re);
            store(lanes.saved_im, saved_im);
            store(lanes.save_at, save_at);
            for (int v = 0; v < vectors; ++v) lanes.cycle_bits[v] = _mm256_movemask_pd(cycle.v[v]);
        }
        handle_events<vectors, test, cycles>(lanes, row);
    }
}

// With the rounding sequences off the chain from one z to the next, two
// vectors keep the units busy; a third only adds register spills.
constexpr int vectors_in_flight = 2;

template <bool cycles>
ORV_AVX2 void counts_for(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                         int16_t* counts) {
    if (test == EscapeTest::square) {
        run_row<vectors_in_flight, EscapeTest::square, cycles>(c_re, n, c_im, max_iter, counts);
    } else {
        run_row<vectors_in_flight, EscapeTest::sum, cycles>(c_re, n, c_im, max_iter, counts);
    }
}

}  // namespace

void avx2_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    counts_for<false>(c_re, n, c_im, max_iter, test, counts);
}

void avx2_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                       int16_t* counts) {
    counts_for<true>(c_re, n, c_im, max_iter, test, counts);
}

namespace {
ORV_AVX2 int step_four(const Orbit in[4], const double c_re[4], const double c_im[4], Orbit out[4]) {
    Pack<1> zr{{_mm256_setr_pd(in[0].zr, in[1].zr, in[2].zr, in[3].zr)}};
    Pack<1> zi{{_mm256_setr_pd(in[0].zi, in[1].zi, in[2].zi, in[3].zi)}};
    Pack<1> real{{_mm256_loadu_pd(c_re)}};
    Pack<1> imaginary{{_mm256_loadu_pd(c_im)}};
    Pack<1> magnitude_re = magnitude(zr), magnitude_im = magnitude(zi);
    Pack<1> declined = declined_lanes(magnitude_re, magnitude_im);
    // The kernels never step a lane whose z has escaped or whose c is
    // enormous (its first step is the x87 one and escapes); a lone step has
    // to decline those itself.
    Pack<1> largest = maximum(maximum(magnitude_re, magnitude_im), maximum(magnitude(real), magnitude(imaginary)));
    declined = bit_or(declined, not_less(largest, splat<1>(_mm256_set1_pd(0x1p500))));
    VectorStep<1> next = vector_step(zr, zi, mul(zr, zr), mul(zi, zi), real, imaginary);
    alignas(32) double next_re[4], next_im[4];
    _mm256_store_pd(next_re, next.zr.v[0]);
    _mm256_store_pd(next_im, next.zi.v[0]);
    int doubt = _mm256_movemask_pd(next.doubt.v[0]);
    for (int l = 0; l < 4; ++l) {
        // As in the kernels, a doubtful lane takes the x87 step.
        out[l] = doubt >> l & 1 ? x87_step(in[l], c_re[l], c_im[l]) : Orbit{next_re[l], next_im[l]};
    }
    return _mm256_movemask_pd(declined.v[0]);
}

template <EscapeTest test>
ORV_AVX2 int candidates_four(const Orbit in[4]) {
    Pack<1> zr{{_mm256_setr_pd(in[0].zr, in[1].zr, in[2].zr, in[3].zr)}};
    Pack<1> zi{{_mm256_setr_pd(in[0].zi, in[1].zi, in[2].zi, in[3].zi)}};
    return _mm256_movemask_pd(escape_candidates<test>(magnitude(zr), magnitude(zi), mul(zr, zr), mul(zi, zi)).v[0]);
}
}  // namespace

int avx2_escape_candidates_four(EscapeTest test, const Orbit in[4]) {
    return test == EscapeTest::square ? candidates_four<EscapeTest::square>(in) : candidates_four<EscapeTest::sum>(in);
}

int avx2_step_four(const Orbit in[4], const double c_re[4], const double c_im[4], Orbit out[4]) {
    return step_four(in, c_re, c_im, out);
}

}  // namespace orv
