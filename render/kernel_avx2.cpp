#include "render/kernel_avx2.h"

#include <immintrin.h>

#include "render/kernel_x87.h"

// Everything that touches AVX2 or FMA is compiled for those extensions alone
// and reached only after avx2_supported() said yes.
#define ORV_AVX2 __attribute__((target("avx2,fma")))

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

ORV_AVX2 inline __m256d bits_vector(long long bits) { return _mm256_castsi256_pd(_mm256_set1_epi64x(bits)); }

// 1.5 * 2^(e - 11) for head in [2^e, 2^(e+1)); for head = 0 a finite value.
ORV_AVX2 inline __m256d grid_constant(__m256d head) {
    __m256i exponent = _mm256_castpd_si256(_mm256_and_pd(head, bits_vector(exponent_field)));
    return _mm256_castsi256_pd(_mm256_add_epi64(exponent, _mm256_set1_epi64x(grid_bias)));
}

// The same for any magnitude: exponent fields below 12 act as 12. The
// exponent sits in the upper 32-bit half of each lane, the lower half is
// zero, so a 32-bit signed maximum is a 64-bit one here.
ORV_AVX2 inline __m256d grid_constant_clamped(__m256d head) {
    __m256i exponent = _mm256_castpd_si256(_mm256_and_pd(head, bits_vector(exponent_field)));
    exponent = _mm256_max_epi32(exponent, _mm256_set1_epi64x(lowest_grid_exponent));
    return _mm256_castsi256_pd(_mm256_add_epi64(exponent, _mm256_set1_epi64x(grid_bias)));
}

// head + tail rounded to 64 bits and then to double.
ORV_AVX2 inline __m256d round_twice(__m256d head, __m256d tail, __m256d grid) {
    return _mm256_sub_pd(head, _mm256_sub_pd(_mm256_sub_pd(grid, tail), grid));
}

// The exact sum a + b as head + tail (Knuth's TwoSum).
ORV_AVX2 inline __m256d two_sum_tail(__m256d a, __m256d b, __m256d sum) {
    __m256d b_part = _mm256_sub_pd(sum, a);
    return _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(sum, b_part)), _mm256_sub_pd(b, b_part));
}

// ext(a + b) rounded to double.
ORV_AVX2 inline __m256d extended_sum(__m256d a, __m256d b) {
    __m256d sum = _mm256_add_pd(a, b);
    __m256d tail = two_sum_tail(a, b, sum);
    return round_twice(sum, tail, grid_constant_clamped(sum));
}

struct VectorStep {
    __m256d zr, zi;
};

// One step of the definition. square_re = zr*zr and square_im = zi*zi in
// double, computed by the caller, which also screens escapes with them.
ORV_AVX2 inline VectorStep vector_step(__m256d zr, __m256d zi, __m256d square_re, __m256d square_im, __m256d c_re,
                                       __m256d c_im) {
    // Real part: ext(ext(zr*zr) - ext(zi*zi)) to double.
    __m256d square_re_tail = _mm256_fmsub_pd(zr, zr, square_re);
    __m256d square_im_tail = _mm256_fmsub_pd(zi, zi, square_im);
    __m256d grid_re = grid_constant(square_re);
    __m256d grid_im = grid_constant(square_im);
    // The negated 64-bit tails: ext(zr*zr) = square_re - negated_re.
    __m256d negated_re = _mm256_sub_pd(_mm256_sub_pd(grid_re, square_re_tail), grid_re);
    __m256d negated_im = _mm256_sub_pd(_mm256_sub_pd(grid_im, square_im_tail), grid_im);
    __m256d heads = _mm256_sub_pd(square_re, square_im);
    __m256d heads_part = _mm256_sub_pd(heads, square_re);
    __m256d heads_tail = _mm256_sub_pd(_mm256_sub_pd(square_re, _mm256_sub_pd(heads, heads_part)),
                                       _mm256_add_pd(square_im, heads_part));
    __m256d tails = _mm256_add_pd(heads_tail, _mm256_sub_pd(negated_im, negated_re));
    __m256d difference = _mm256_add_pd(heads, tails);
    __m256d difference_tail = two_sum_tail(heads, tails, difference);
    __m256d real = round_twice(difference, difference_tail, grid_constant_clamped(difference));

    // Imaginary part: ext(zr*zi) * 2 to double, as ext(2zr*zi) (doubling is exact).
    __m256d twice_re = _mm256_add_pd(zr, zr);
    __m256d product = _mm256_mul_pd(twice_re, zi);
    __m256d product_tail = _mm256_fmsub_pd(twice_re, zi, product);
    __m256d imaginary = round_twice(product, product_tail, grid_constant(product));

    return VectorStep{extended_sum(real, c_re), extended_sum(imaginary, c_im)};
}

// Lanes whose z the vector step cannot take exactly (see above).
ORV_AVX2 inline __m256d declined_lanes(__m256d magnitude_re, __m256d magnitude_im) {
    __m256d low = _mm256_min_pd(magnitude_re, magnitude_im);
    __m256d high = _mm256_max_pd(magnitude_re, magnitude_im);
    // With one part zero only the other needs to be large enough.
    low = _mm256_blendv_pd(low, high, _mm256_cmp_pd(low, _mm256_setzero_pd(), _CMP_EQ_OQ));
    __m256d least = _mm256_max_pd(_mm256_mul_pd(high, _mm256_set1_pd(0x1p-19)), _mm256_set1_pd(0x1p-480));
    return _mm256_cmp_pd(low, least, _CMP_LT_OQ);
}

// Lanes that may have escaped: a superset of the lanes that have (NaN
// included); the x87 test decides. The sum test's sum in double reaches 2
// whenever the extended one does. For the square test the double sum of the
// double squares is within 2^-50 of the extended value.
template <EscapeTest test>
ORV_AVX2 inline __m256d escape_candidates(__m256d magnitude_re, __m256d magnitude_im, __m256d square_re,
                                          __m256d square_im) {
    if constexpr (test == EscapeTest::square) {
        return _mm256_cmp_pd(_mm256_add_pd(square_re, square_im), _mm256_set1_pd(2.0 - 0x1p-40), _CMP_NLT_UQ);
    } else {
        return _mm256_cmp_pd(_mm256_add_pd(magnitude_re, magnitude_im), _mm256_set1_pd(2.0), _CMP_NLT_UQ);
    }
}

ORV_AVX2 inline __m256d magnitude(__m256d value) { return _mm256_and_pd(value, bits_vector(magnitude_bits)); }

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
    alignas(32) double save_at[count];  // the count at which the next state is saved
    alignas(32) double active[count];   // all ones for a lane with a point, else zero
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

    const __m256d imaginary = _mm256_set1_pd(c_im);
    const __m256d limit = _mm256_set1_pd(max_iter);
    const __m256d one = _mm256_set1_pd(1.0);
    while (row.active_lanes > 0) {
        __m256d zr[vectors], zi[vectors], real[vectors], iterations[vectors], saved_re[vectors], saved_im[vectors],
            save_at[vectors], active[vectors];
        for (int v = 0; v < vectors; ++v) {
            zr[v] = _mm256_load_pd(lanes.zr + 4 * v);
            zi[v] = _mm256_load_pd(lanes.zi + 4 * v);
            real[v] = _mm256_load_pd(lanes.c_re + 4 * v);
            iterations[v] = _mm256_load_pd(lanes.iterations + 4 * v);
            active[v] = _mm256_load_pd(lanes.active + 4 * v);
            if constexpr (cycles) {
                saved_re[v] = _mm256_load_pd(lanes.saved_re + 4 * v);
                saved_im[v] = _mm256_load_pd(lanes.saved_im + 4 * v);
                save_at[v] = _mm256_load_pd(lanes.save_at + 4 * v);
            }
        }
        __m256d events[vectors], cycle[vectors], previous_re[vectors], previous_im[vectors];
        for (;;) {
            __m256d any_event = _mm256_setzero_pd();
            for (int v = 0; v < vectors; ++v) {
                __m256d magnitude_re = magnitude(zr[v]);
                __m256d magnitude_im = magnitude(zi[v]);
                __m256d square_re = _mm256_mul_pd(zr[v], zr[v]);
                __m256d square_im = _mm256_mul_pd(zi[v], zi[v]);
                __m256d event = _mm256_or_pd(escape_candidates<test>(magnitude_re, magnitude_im, square_re, square_im),
                                             _mm256_or_pd(_mm256_cmp_pd(iterations[v], limit, _CMP_GE_OQ),
                                                          declined_lanes(magnitude_re, magnitude_im)));
                if constexpr (cycles) {
                    cycle[v] = _mm256_and_pd(_mm256_cmp_pd(zr[v], saved_re[v], _CMP_EQ_OQ),
                                             _mm256_cmp_pd(zi[v], saved_im[v], _CMP_EQ_OQ));
                    event = _mm256_or_pd(event, cycle[v]);
                    __m256d save = _mm256_cmp_pd(iterations[v], save_at[v], _CMP_EQ_OQ);
                    saved_re[v] = _mm256_blendv_pd(saved_re[v], zr[v], save);
                    saved_im[v] = _mm256_blendv_pd(saved_im[v], zi[v], save);
                    save_at[v] = _mm256_add_pd(save_at[v], _mm256_and_pd(save_at[v], save));
                }
                events[v] = _mm256_and_pd(event, active[v]);
                any_event = _mm256_or_pd(any_event, events[v]);
                VectorStep next = vector_step(zr[v], zi[v], square_re, square_im, real[v], imaginary);
                previous_re[v] = zr[v];
                previous_im[v] = zi[v];
                zr[v] = next.zr;
                zi[v] = next.zi;
                iterations[v] = _mm256_add_pd(iterations[v], one);
            }
            if (!_mm256_testz_pd(any_event, any_event)) break;
        }
        for (int v = 0; v < vectors; ++v) {
            _mm256_store_pd(lanes.zr + 4 * v, zr[v]);
            _mm256_store_pd(lanes.zi + 4 * v, zi[v]);
            _mm256_store_pd(lanes.iterations + 4 * v, iterations[v]);
            _mm256_store_pd(lanes.previous_re + 4 * v, previous_re[v]);
            _mm256_store_pd(lanes.previous_im + 4 * v, previous_im[v]);
            lanes.event_bits[v] = _mm256_movemask_pd(events[v]);
            if constexpr (cycles) {
                _mm256_store_pd(lanes.saved_re + 4 * v, saved_re[v]);
                _mm256_store_pd(lanes.saved_im + 4 * v, saved_im[v]);
                _mm256_store_pd(lanes.save_at + 4 * v, save_at[v]);
                lanes.cycle_bits[v] = _mm256_movemask_pd(cycle[v]);
            }
        }
        handle_events<vectors, test, cycles>(lanes, row);
    }
}

constexpr int vectors_in_flight = 3;

template <bool cycles>
ORV_AVX2 void counts_for(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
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

void avx2_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    counts_for<true>(c_re, n, c_im, max_iter, test, counts);
}

namespace {
ORV_AVX2 int step_four(const Orbit in[4], const double c_re[4], const double c_im[4], Orbit out[4]) {
    __m256d zr = _mm256_setr_pd(in[0].zr, in[1].zr, in[2].zr, in[3].zr);
    __m256d zi = _mm256_setr_pd(in[0].zi, in[1].zi, in[2].zi, in[3].zi);
    __m256d real = _mm256_loadu_pd(c_re);
    __m256d imaginary = _mm256_loadu_pd(c_im);
    __m256d magnitude_re = magnitude(zr), magnitude_im = magnitude(zi);
    __m256d declined = declined_lanes(magnitude_re, magnitude_im);
    // The kernels never step a lane whose z has escaped or whose c is
    // enormous (its first step is the x87 one and escapes); a lone step has
    // to decline those itself.
    __m256d largest = _mm256_max_pd(_mm256_max_pd(magnitude_re, magnitude_im),
                                    _mm256_max_pd(magnitude(real), magnitude(imaginary)));
    declined = _mm256_or_pd(declined, _mm256_cmp_pd(largest, _mm256_set1_pd(0x1p500), _CMP_NLT_UQ));
    VectorStep next = vector_step(zr, zi, _mm256_mul_pd(zr, zr), _mm256_mul_pd(zi, zi), real, imaginary);
    alignas(32) double next_re[4], next_im[4];
    _mm256_store_pd(next_re, next.zr);
    _mm256_store_pd(next_im, next.zi);
    for (int l = 0; l < 4; ++l) out[l] = Orbit{next_re[l], next_im[l]};
    return _mm256_movemask_pd(declined);
}

template <EscapeTest test>
ORV_AVX2 int candidates_four(const Orbit in[4]) {
    __m256d zr = _mm256_setr_pd(in[0].zr, in[1].zr, in[2].zr, in[3].zr);
    __m256d zi = _mm256_setr_pd(in[0].zi, in[1].zi, in[2].zi, in[3].zi);
    return _mm256_movemask_pd(escape_candidates<test>(magnitude(zr), magnitude(zi), _mm256_mul_pd(zr, zr),
                                                      _mm256_mul_pd(zi, zi)));
}
}  // namespace

int avx2_escape_candidates_four(EscapeTest test, const Orbit in[4]) {
    return test == EscapeTest::square ? candidates_four<EscapeTest::square>(in) : candidates_four<EscapeTest::sum>(in);
}

int avx2_step_four(const Orbit in[4], const double c_re[4], const double c_im[4], Orbit out[4]) {
    return step_four(in, c_re, c_im, out);
}

}  // namespace orv
