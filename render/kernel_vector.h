// The body of the vector kernels, written once over the instruction set.
//
// A kernel file defines ORV_VECTOR_TARGET as its target attribute, includes
// this header, and instantiates the templates with a traits struct that
// wraps its intrinsics (every member compiled for that extension alone):
//
//   Vector, Mask               a vector of doubles; the lanes a compare holds
//   lanes                      doubles per vector
//   picks_magnitudes           whether larger_magnitude(a, b) and
//                              smaller_magnitude(a, b) exist: the value of
//                              larger (smaller) magnitude, one each when equal
//   splat, splat_bits          every lane the same double / the same 64 bits
//   load, load_unaligned, store
//   load_first(p, n)           p[0..n) in the first lanes, nothing read past
//   lane_index()               0, 1, 2, ... in the lanes
//   add, sub, mul, bit_and, bit_or, bit_xor
//   multiply_add(a, b, c)      a * b + c, fused (rounded once)
//   multiply_subtract(a, b, c) a * b - c, fused
//   min_magnitude, max_magnitude  of values without a sign bit
//   add_bits(a, b)             64-bit integer sums of the lanes' bits
//   max_bits32(a, b)           32-bit signed maxima of the lanes' bits
//   both_nonzero(a, b)         bits that are nonzero where both a and b are
//   all(), none(), equal(a, b) every lane; no lane; a == b
//   equal_where, less_where    mask and (a == b), mask and (a < b), ordered
//   not_less_where             mask and not (a < b): true when unordered
//   nonzero_where(mask, a, b)  mask and ((a and b) has a bit set)
//   zero_where(mask, a, b)     mask and ((a and b) has no bit set)
//   either, but_not            a or b; a and not b
//   select(mask, a, b)         mask ? b : a, lane by lane
//   expand(into, mask, packed) into, with the lanes of mask taking packed's
//                              first lanes in order
//   load_mask, store_mask      a mask from and to doubles (nonzero, all ones)
//   from_bits, bits, any       bit l for lane l, and back; whether any is set
//
// Everything lives in an anonymous namespace, so each kernel file has its own
// copy compiled for its own extension.
#pragma once

#include <cstdint>

#include "render/escape.h"
#include "render/kernel_avx2.h"
#include "render/kernel_x87.h"

#ifndef ORV_VECTOR_TARGET
#error "define ORV_VECTOR_TARGET as the kernel file's target attribute before including this header"
#endif

namespace orv {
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
//
// Parts much further apart are lopsided, and the step for them is exact with
// the smaller part set to 0 in the real part: when the smaller is below 2^-34
// of the larger (and at least 2^-480), its square rounded to 64 bits is less
// than a quarter of the 64-bit grid step of the larger square, so their
// extended difference rounds back to the larger square (to within half a
// step on either side, or on the finer side below a power of two). The
// product 2 zr zi needs no bound between the parts. That keeps a row just off
// the real axis, where zi stays tiny beside zr, in the vectors.

// Values that a procedure hands back through references to its caller's
// variables, never as arrays or structs of vectors: inlined, they stay in
// registers even in sanitizer builds, whose instrumentation keeps arrays
// (checked indexing) and copied structs in memory; the references, which can
// only name those locals, are left out of the null, alignment and
// object-size checks, which would do the same.
#define ORV_LOOP_LOCALS __attribute__((always_inline, no_sanitize("null", "alignment", "object-size")))

constexpr long long exponent_field = 0x7FF0000000000000LL;
constexpr long long magnitude_bits = 0x7FFFFFFFFFFFFFFFLL;
constexpr long long grid_bias = (1LL << 51) - (11LL << 52);
constexpr long long lowest_grid_exponent = 12LL << 52;

template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector magnitude(typename Isa::Vector value) {
    return Isa::bit_and(value, Isa::splat_bits(magnitude_bits));
}

// 1.5 * 2^(e - 11) for head in [2^e, 2^(e+1)); for head = 0 a finite value.
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector grid_constant(typename Isa::Vector head) {
    return Isa::add_bits(Isa::bit_and(head, Isa::splat_bits(exponent_field)), Isa::splat_bits(grid_bias));
}

// The same for any magnitude: exponent fields below 12 act as 12. The
// exponent sits in the upper 32-bit half of each lane, the lower half is
// zero, so a 32-bit signed maximum is a 64-bit one here.
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector grid_constant_clamped(typename Isa::Vector head) {
    auto exponent = Isa::max_bits32(Isa::bit_and(head, Isa::splat_bits(exponent_field)),
                                    Isa::splat_bits(lowest_grid_exponent));
    return Isa::add_bits(exponent, Isa::splat_bits(grid_bias));
}

// head + tail rounded to 64 bits and then to double.
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector round_twice(typename Isa::Vector head, typename Isa::Vector tail,
                                                          typename Isa::Vector grid) {
    return Isa::sub(head, Isa::sub(Isa::sub(grid, tail), grid));
}

// The exact sum a + b as head + tail: Knuth's TwoSum, or where the
// instruction set picks the larger and the smaller magnitude of two values in
// one operation each, Fast2Sum on those (exact with the larger first).
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector two_sum_tail(typename Isa::Vector a, typename Isa::Vector b,
                                                           typename Isa::Vector sum) {
    if constexpr (Isa::picks_magnitudes) {
        return Isa::sub(Isa::smaller_magnitude(a, b), Isa::sub(sum, Isa::larger_magnitude(a, b)));
    } else {
        auto b_part = Isa::sub(sum, a);
        return Isa::add(Isa::sub(a, Isa::sub(sum, b_part)), Isa::sub(b, b_part));
    }
}

// ext(a + b) rounded to double.
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector extended_sum(typename Isa::Vector a, typename Isa::Vector b) {
    auto sum = Isa::add(a, b);
    auto tail = two_sum_tail<Isa>(a, b, sum);
    return round_twice<Isa>(sum, tail, grid_constant_clamped<Isa>(sum));
}

template <class Isa>
struct VectorStep {
    typename Isa::Vector zr, zi;
};

// ext(zr*zr) - ext(zi*zi), the squares rounded to 64 bits, exactly as
// heads + tails (heads the difference of the double squares), which both
// steps start from. square_re = zr*zr and square_im = zi*zi in double,
// computed by the caller, which also screens escapes with them. The two
// results go to the caller's own variables (ORV_LOOP_LOCALS), not a struct,
// so that they stay in registers in sanitizer builds too.
template <class Isa>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS void squares_difference(typename Isa::Vector zr, typename Isa::Vector zi,
                                                                 typename Isa::Vector square_re,
                                                                 typename Isa::Vector square_im,
                                                                 typename Isa::Vector& heads,
                                                                 typename Isa::Vector& tails) {
    using I = Isa;
    auto square_re_tail = I::multiply_subtract(zr, zr, square_re);
    auto square_im_tail = I::multiply_subtract(zi, zi, square_im);
    auto grid_re = grid_constant<I>(square_re);
    auto grid_im = grid_constant<I>(square_im);
    // The negated 64-bit tails: ext(zr*zr) = square_re - negated_re.
    auto negated_re = I::sub(I::sub(grid_re, square_re_tail), grid_re);
    auto negated_im = I::sub(I::sub(grid_im, square_im_tail), grid_im);
    heads = I::sub(square_re, square_im);
    auto heads_part = I::sub(heads, square_re);
    auto heads_tail = I::sub(I::sub(square_re, I::sub(heads, heads_part)), I::add(square_im, heads_part));
    tails = I::add(heads_tail, I::sub(negated_im, negated_re));
}

// One step of the definition, from the difference of z's squares.
template <class Isa>
ORV_VECTOR_TARGET inline VectorStep<Isa> exact_step(typename Isa::Vector heads, typename Isa::Vector tails,
                                                    typename Isa::Vector zr, typename Isa::Vector zi,
                                                    typename Isa::Vector c_re, typename Isa::Vector c_im) {
    using I = Isa;
    // Real part: ext(ext(zr*zr) - ext(zi*zi)) to double.
    auto difference = I::add(heads, tails);
    auto difference_tail = two_sum_tail<I>(heads, tails, difference);
    auto real = round_twice<I>(difference, difference_tail, grid_constant_clamped<I>(difference));

    // Imaginary part: ext(zr*zi) * 2 to double, as ext(2zr*zi) (doubling is exact).
    auto twice_re = I::mul(zr, I::splat(2.0));
    auto product = I::mul(twice_re, zi);
    auto product_tail = I::multiply_subtract(twice_re, zi, product);
    auto imaginary = round_twice<I>(product, product_tail, grid_constant<I>(product));

    return VectorStep<I>{extended_sum<I>(real, c_re), extended_sum<I>(imaginary, c_im)};
}

// One step of the definition; the squares as for squares_difference.
template <class Isa>
ORV_VECTOR_TARGET inline VectorStep<Isa> vector_step(typename Isa::Vector zr, typename Isa::Vector zi,
                                                     typename Isa::Vector square_re, typename Isa::Vector square_im,
                                                     typename Isa::Vector c_re, typename Isa::Vector c_im) {
    typename Isa::Vector heads, tails;
    squares_difference<Isa>(zr, zi, square_re, square_im, heads, tails);
    return exact_step<Isa>(heads, tails, zr, zi, c_re, c_im);
}

// The step the kernels' loop takes: the same values rounded once where the
// definition rounds twice, which is shorter from one z to the next, with
// bits that say where that may differ.
//
// For x = head + tail exactly, head = x rounded to double, rounding x to 64
// bits first changes the double only when that lands on a midpoint between
// two doubles while x is not one: that needs |tail| in
// [(ulp(head)/2)(1 - 2^-11), ulp(head)/2), half an ulp less half a 64-bit
// grid step up to half an ulp. fma(tail, k, head) with k = 1 + 2^-11 + 2^-20
// moves head by more than half an ulp for every such tail (k (1 - 2^-11) >
// 1), so it does not give head back. (Below a power-of-two head the doubles
// are twice as close, but there both roundings give head anyway, as said
// above; where head's ulp is the smallest subnormal, x is head.) That is the
// test of the product and of the difference of the squares, whose tail is
// exact as tails - (real - heads): |heads| >= |tails| (Fast2Sum) unless the
// squares are within a few of their ulps, and then heads + tails is a short
// multiple of the smaller grid, which the sum gives exactly.
//
// The sums of two doubles often have a tail of exactly half an ulp (a sum
// of 54 bits, which both roundings treat alike), so there a power-of-two
// tail clears the flag; the other two roundings seldom meet one.
//
// The step returns bits that are nonzero (the sign bit aside: a zero's sign
// may differ) in the lanes in doubt, and the caller takes exact_step for
// those.
constexpr long long fraction_bits = 0x000FFFFFFFFFFFFFLL;

template <class Isa>
struct FastStep {
    typename Isa::Vector zr, zi;
    typename Isa::Vector doubt;  // nonzero bits besides the sign bit: take exact_step
};

template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Vector moved_by_tail(typename Isa::Vector head, typename Isa::Vector tail) {
    return Isa::bit_xor(Isa::multiply_add(tail, Isa::splat(1.0 + 0x1p-11 + 0x1p-20), head), head);
}

template <class Isa>
ORV_VECTOR_TARGET inline FastStep<Isa> fast_step(typename Isa::Vector heads, typename Isa::Vector tails,
                                                 typename Isa::Vector zr, typename Isa::Vector zi,
                                                 typename Isa::Vector c_re, typename Isa::Vector c_im) {
    using I = Isa;
    auto real = I::add(heads, tails);
    auto twice_re = I::mul(zr, I::splat(2.0));
    auto imaginary = I::mul(twice_re, zi);
    auto next_re = I::add(real, c_re);
    auto next_im = I::add(imaginary, c_im);

    // Off the chain from z to z: does each once-rounded value stand?
    const auto fraction = I::splat_bits(fraction_bits);
    auto real_tail = I::sub(tails, I::sub(real, heads));
    auto imaginary_tail = I::multiply_subtract(twice_re, zi, imaginary);
    auto sum_re_tail = two_sum_tail<I>(real, c_re, next_re);
    auto sum_im_tail = two_sum_tail<I>(imaginary, c_im, next_im);
    auto doubt = I::bit_or(
        I::bit_or(moved_by_tail<I>(real, real_tail), moved_by_tail<I>(imaginary, imaginary_tail)),
        I::bit_or(I::both_nonzero(moved_by_tail<I>(next_re, sum_re_tail), I::bit_and(sum_re_tail, fraction)),
                  I::both_nonzero(moved_by_tail<I>(next_im, sum_im_tail), I::bit_and(sum_im_tail, fraction))));
    return FastStep<I>{next_re, next_im, doubt};
}

// The lanes of `lanes` whose z the vector step can take exactly (see above).
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Mask accepted_where(typename Isa::Mask lanes, typename Isa::Vector magnitude_re,
                                                           typename Isa::Vector magnitude_im) {
    using I = Isa;
    auto low = I::min_magnitude(magnitude_re, magnitude_im);
    auto high = I::max_magnitude(magnitude_re, magnitude_im);
    // With one part zero only the other needs to be large enough.
    low = I::select(I::equal(low, I::splat(0.0)), low, high);
    auto least = I::max_magnitude(I::mul(high, I::splat(0x1p-19)), I::splat(0x1p-480));
    return I::not_less_where(lanes, low, least);
}

// The lanes of `lanes` whose parts are lopsided (see above).
template <class Isa>
ORV_VECTOR_TARGET inline typename Isa::Mask lopsided_where(typename Isa::Mask lanes, typename Isa::Vector magnitude_re,
                                                           typename Isa::Vector magnitude_im) {
    using I = Isa;
    auto low = I::min_magnitude(magnitude_re, magnitude_im);
    auto high = I::max_magnitude(magnitude_re, magnitude_im);
    return I::less_where(I::not_less_where(lanes, low, I::splat(0x1p-480)), low, I::mul(high, I::splat(0x1p-34)));
}

// The step of lopsided lanes: the real part with the smaller part 0, the
// imaginary part as it is.
template <class Isa>
ORV_VECTOR_TARGET inline VectorStep<Isa> lopsided_step(typename Isa::Mask lopsided, typename Isa::Vector zr,
                                                       typename Isa::Vector zi, typename Isa::Vector magnitude_re,
                                                       typename Isa::Vector magnitude_im, typename Isa::Vector c_re,
                                                       typename Isa::Vector c_im) {
    using I = Isa;
    auto zero = I::splat(0.0);
    auto real_re = I::select(I::less_where(lopsided, magnitude_re, magnitude_im), zr, zero);
    auto real_im = I::select(I::less_where(lopsided, magnitude_im, magnitude_re), zi, zero);
    VectorStep<I> real = vector_step<I>(real_re, real_im, I::mul(real_re, real_re), I::mul(real_im, real_im), c_re,
                                        c_im);
    VectorStep<I> imaginary = vector_step<I>(zr, zi, I::mul(zr, zr), I::mul(zi, zi), c_re, c_im);
    return VectorStep<I>{real.zr, imaginary.zi};
}

// The lanes of `lanes` that have surely not escaped; the others may have
// (NaN included) and the x87 test decides. The sum test's sum in double
// reaches 2 whenever the extended one does. For the square test the double
// sum of the double squares is within 2^-50 of the extended value.
template <class Isa, EscapeTest test>
ORV_VECTOR_TARGET inline typename Isa::Mask inside_where(typename Isa::Mask lanes, typename Isa::Vector magnitude_re,
                                                         typename Isa::Vector magnitude_im,
                                                         typename Isa::Vector square_re,
                                                         typename Isa::Vector square_im) {
    if constexpr (test == EscapeTest::square) {
        return Isa::less_where(lanes, Isa::add(square_re, square_im), Isa::splat(2.0 - 0x1p-40));
    } else {
        return Isa::less_where(lanes, Isa::add(magnitude_re, magnitude_im), Isa::splat(2.0));
    }
}

// The lanes of `lanes` that have surely escaped: the double sum of the
// magnitudes above 2 puts the exact one above 2 (the sum rounds by at most
// half an ulp, and the next double above 2 is a whole ulp up); for the square
// test a margin of 2^-40 covers the double squares' and sum's error.
template <class Isa, EscapeTest test>
ORV_VECTOR_TARGET inline typename Isa::Mask escaped_where(typename Isa::Mask lanes, typename Isa::Vector magnitude_re,
                                                          typename Isa::Vector magnitude_im,
                                                          typename Isa::Vector square_re,
                                                          typename Isa::Vector square_im) {
    if constexpr (test == EscapeTest::square) {
        return Isa::less_where(lanes, Isa::splat(2.0 + 0x1p-40), Isa::add(square_re, square_im));
    } else {
        return Isa::less_where(lanes, Isa::splat(2.0), Isa::add(magnitude_re, magnitude_im));
    }
}

// The step of the kernels' loop for the lanes going_on: the quick step, or
// for the whole vector the twice-rounded one where a lane is in doubt; z's
// next value goes to next_re and next_im.
template <class Isa>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS void checked_step(typename Isa::Mask going_on, typename Isa::Vector zr,
                                                           typename Isa::Vector zi, typename Isa::Vector square_re,
                                                           typename Isa::Vector square_im, typename Isa::Vector c_re,
                                                           typename Isa::Vector c_im, typename Isa::Vector& next_re,
                                                           typename Isa::Vector& next_im) {
    typename Isa::Vector heads, tails;
    squares_difference<Isa>(zr, zi, square_re, square_im, heads, tails);
    FastStep<Isa> quick = fast_step<Isa>(heads, tails, zr, zi, c_re, c_im);
    next_re = quick.zr;
    next_im = quick.zi;
    if (Isa::any(Isa::nonzero_where(going_on, quick.doubt, Isa::splat_bits(magnitude_bits)))) {
        VectorStep<Isa> exact = exact_step<Isa>(heads, tails, zr, zi, c_re, c_im);
        next_re = exact.zr;
        next_im = exact.zi;
    }
}

// The lanes of a kernel run, kept in memory between the vector loop's
// stretches. Lane l of vector v is index lanes * v + l.
template <int count>
struct Lanes {
    alignas(64) double zr[count];
    alignas(64) double zi[count];
    alignas(64) double c_re[count];
    alignas(64) double iterations[count];  // the count of z
    alignas(64) double saved_re[count];    // the state saved for cycle detection
    alignas(64) double saved_im[count];
    alignas(64) double active[count];  // all ones for a lane with a point, else zero
    alignas(64) double pixel[count];   // the point's index in the row
    // Written by the vector loop before it hands over to handle_events.
    alignas(64) double previous_re[count];
    alignas(64) double previous_im[count];
    uint32_t event_bits;  // bit i for lane i
};

struct Row {
    const double* c_re;
    int n;
    int next;
    double c_im;
    int16_t max_iter;
    int16_t* counts;
    int active_lanes;
    int64_t spared;  // steps the cycle checks spared: max_iter less the count of each repeat seen
};

// Puts the row's next point into the lane, after its first step (the vector
// loop begins with the escape test), or retires the lane. (The vector loop
// refills lanes itself, from z = c at count 0; this is for the lanes that
// leave it.)
template <int count>
void fill_lane(Lanes<count>& lanes, Row& row, int lane) {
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
    double all_ones;
    long long bits = -1;
    __builtin_memcpy(&all_ones, &bits, sizeof all_ones);
    lanes.active[lane] = all_ones;
}

// The lanes that left the vector loop in its last pass: each one has
// finished (escape, which the vector loop could not be sure of) and is
// refilled, or continues with the x87 step, which covers declined lanes and
// false escape alarms. A lane refilled in the vector loop whose c the vector
// step declines leaves at count 0, where the definition tests nothing.
// (Cycles are always found in the vector loop, which finishes them.)
template <int count, EscapeTest test>
__attribute__((noinline)) void handle_events(Lanes<count>& lanes, Row& row) {
    for (uint32_t pending = lanes.event_bits; pending != 0; pending &= pending - 1) {
        int lane = __builtin_ctz(pending);
        if (lanes.active[lane] == 0.0) continue;
        Orbit previous{lanes.previous_re[lane], lanes.previous_im[lane]};
        int iterations = static_cast<int>(lanes.iterations[lane]) - 1;
        int result = -1;
        if (iterations > 0 && (iterations >= row.max_iter || x87_escapes<test>(previous))) result = iterations;
        if (result >= 0) {
            row.counts[static_cast<int>(lanes.pixel[lane])] = static_cast<int16_t>(result);
            fill_lane(lanes, row, lane);
        } else {
            Orbit next = x87_step(previous, lanes.c_re[lane], row.c_im);
            lanes.zr[lane] = next.zr;
            lanes.zi[lane] = next.zi;
        }
    }
}

// The counts of the finished lanes in `finished` (bit l for lane l of one
// vector), from the lanes' counts and pixel indices; cycle lanes get the
// limit, and the steps they are spared are counted.
inline void write_counts(Row& row, const double* iterations, const double* pixel, uint32_t finished, uint32_t cycled) {
    for (; finished != 0; finished &= finished - 1) {
        int lane = __builtin_ctz(finished);
        auto count = static_cast<int16_t>(iterations[lane]);
        if (cycled >> lane & 1) {
            row.spared += row.max_iter - count;
            count = row.max_iter;
        }
        row.counts[static_cast<int>(pixel[lane])] = count;
    }
}

// One vector of lanes in the vector loop: its values are separate variables
// of the loop, passed by reference to the procedures marked ORV_LOOP_LOCALS
// (see above), never arrays or structs of vectors.
// The values of one vector of the loop, as parameters.
#define ORV_FLIGHT_PARAMETERS                                                                                         \
    typename Isa::Vector &zr, typename Isa::Vector &zi, typename Isa::Vector &c_re, typename Isa::Vector &iterations, \
        typename Isa::Vector &pixel, typename Isa::Vector &saved_re, typename Isa::Vector &saved_im,                  \
        typename Isa::Vector &previous_re, typename Isa::Vector &previous_im, typename Isa::Mask &active

template <class Isa, int count, bool cycles>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS void load_flight(const Lanes<count>& lanes, int v, ORV_FLIGHT_PARAMETERS) {
    constexpr int width = Isa::lanes;
    zr = Isa::load(lanes.zr + width * v);
    zi = Isa::load(lanes.zi + width * v);
    c_re = Isa::load(lanes.c_re + width * v);
    iterations = Isa::load(lanes.iterations + width * v);
    pixel = Isa::load(lanes.pixel + width * v);
    active = Isa::load_mask(lanes.active + width * v);
    previous_re = zr;
    previous_im = zi;
    if constexpr (cycles) {
        saved_re = Isa::load(lanes.saved_re + width * v);
        saved_im = Isa::load(lanes.saved_im + width * v);
    } else {
        saved_re = saved_im = zr;
    }
}

template <class Isa, int count, bool cycles>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS void store_flight(Lanes<count>& lanes, int v, ORV_FLIGHT_PARAMETERS) {
    constexpr int width = Isa::lanes;
    Isa::store(lanes.zr + width * v, zr);
    Isa::store(lanes.zi + width * v, zi);
    Isa::store(lanes.c_re + width * v, c_re);
    Isa::store(lanes.iterations + width * v, iterations);
    Isa::store(lanes.pixel + width * v, pixel);
    Isa::store_mask(lanes.active + width * v, active);
    Isa::store(lanes.previous_re + width * v, previous_re);
    Isa::store(lanes.previous_im + width * v, previous_im);
    if constexpr (cycles) {
        Isa::store(lanes.saved_re + width * v, saved_re);
        Isa::store(lanes.saved_im + width * v, saved_im);
    }
}

// Brent's method on the lanes still inside: a lane whose z equals the
// state it saved last is in a cycle (its bit in the result) and stays inside
// for good. The state is saved at the counts 1, 2, 4, 8, ...: the counts
// (doubles) without fraction bits.
template <class Isa>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS typename Isa::Mask watch_cycles(
    typename Isa::Mask inside, typename Isa::Mask active, typename Isa::Vector zr, typename Isa::Vector zi,
    typename Isa::Vector iterations, typename Isa::Vector& saved_re, typename Isa::Vector& saved_im) {
    using I = Isa;
    typename I::Mask cycle = I::equal_where(I::equal_where(inside, zr, saved_re), zi, saved_im);
    typename I::Mask save = I::zero_where(active, iterations, I::splat_bits(fraction_bits));
    saved_re = I::select(save, saved_re, zr);
    saved_im = I::select(save, saved_im, zi);
    return cycle;
}

// Writes the counts of the lanes in `finished`, which are done for sure
// (cycle lanes get the limit), and returns those among them that take the
// row's next points: the lowest, as many as the row has left. The others
// retire from `active`.
template <class Isa>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS uint32_t write_finished(typename Isa::Mask finished, uint32_t cycled_bits,
                                                                 typename Isa::Vector iterations,
                                                                 typename Isa::Vector pixel, typename Isa::Mask& active,
                                                                 Row& row) {
    using I = Isa;
    alignas(64) double done_iterations[I::lanes], done_pixel[I::lanes];
    I::store(done_iterations, iterations);
    I::store(done_pixel, pixel);
    const auto finished_bits = static_cast<uint32_t>(I::bits(finished));
    write_counts(row, done_iterations, done_pixel, finished_bits, cycled_bits);
    uint32_t filled_bits = finished_bits;
    const int left = row.n - row.next;
    while (__builtin_popcount(filled_bits) > left) filled_bits &= ~(1u << (31 - __builtin_clz(filled_bits)));
    const int retired = __builtin_popcount(finished_bits) - __builtin_popcount(filled_bits);
    if (retired > 0) {
        active = I::but_not(active, I::from_bits(finished_bits & ~filled_bits));
        row.active_lanes -= retired;
    }
    return filled_bits;
}

// The lanes of filled_bits take the row's next points, from z = c at count
// 0; returns them as a mask.
template <class Isa, bool cycles>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS typename Isa::Mask take_points(
    uint32_t filled_bits, Row& row, typename Isa::Vector imaginary, typename Isa::Vector& zr, typename Isa::Vector& zi,
    typename Isa::Vector& c_re, typename Isa::Vector& iterations, typename Isa::Vector& pixel,
    typename Isa::Vector& saved_re, typename Isa::Vector& saved_im) {
    using I = Isa;
    if (filled_bits == 0) return I::none();
    const typename I::Mask filled = I::from_bits(filled_bits);
    const int left = row.n - row.next;
    c_re = I::expand(c_re, filled, I::load_first(row.c_re + row.next, left < I::lanes ? left : I::lanes));
    pixel = I::expand(pixel, filled, I::add(I::splat(row.next), I::lane_index()));
    row.next += __builtin_popcount(filled_bits);
    zr = I::select(filled, zr, c_re);
    zi = I::select(filled, zi, imaginary);
    iterations = I::select(filled, iterations, I::splat(0.0));
    if constexpr (cycles) {
        // No state before c to compare with.
        saved_re = I::select(filled, saved_re, I::splat(__builtin_nan("")));
        saved_im = I::select(filled, saved_im, I::splat(__builtin_nan("")));
    }
    return filled;
}

// The step of a vector whose lanes do not all go on: declined lanes whose
// parts are lopsided stay, with their own step; the other active lanes that
// do not go on (declined, or an escape the vector cannot be sure of) leave
// the vector loop with this pass (bit lanes * v + l of leaving) to take the
// x87 step or test.
template <class Isa>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS void step_or_leave(typename Isa::Mask active, typename Isa::Mask inside,
                                                            typename Isa::Mask going_on, typename Isa::Vector zr,
                                                            typename Isa::Vector zi, typename Isa::Vector square_re,
                                                            typename Isa::Vector square_im, typename Isa::Vector c_re,
                                                            typename Isa::Vector imaginary, int v, uint32_t& leaving,
                                                            typename Isa::Vector& next_re,
                                                            typename Isa::Vector& next_im) {
    using I = Isa;
    typename I::Vector now_re = magnitude<I>(zr), now_im = magnitude<I>(zi);
    typename I::Mask lopsided = lopsided_where<I>(I::but_not(inside, going_on), now_re, now_im);
    going_on = I::either(going_on, lopsided);
    leaving |= static_cast<uint32_t>(I::bits(I::but_not(active, going_on))) << (I::lanes * v);
    checked_step<I>(going_on, zr, zi, square_re, square_im, c_re, imaginary, next_re, next_im);
    if (I::any(lopsided)) {
        VectorStep<I> own = lopsided_step<I>(lopsided, zr, zi, now_re, now_im, c_re, imaginary);
        next_re = I::select(lopsided, next_re, own.zr);
        next_im = I::select(lopsided, next_im, own.zi);
    }
}

// One pass of the vector loop over vector v: the tests of z at its count,
// the refill of the lanes that are done, and the step. leaving collects the
// lanes that leave with this pass to take the x87 step or test (declined, or
// an escape the vector cannot be sure of): bit lanes * v + l.
template <class Isa, EscapeTest test, bool cycles>
ORV_VECTOR_TARGET inline ORV_LOOP_LOCALS void advance(ORV_FLIGHT_PARAMETERS, int v, Row& row, uint32_t& leaving,
                                                      typename Isa::Vector imaginary, typename Isa::Vector limit) {
    using I = Isa;
    using Vector = typename I::Vector;
    using Mask = typename I::Mask;
    Vector magnitude_re = magnitude<I>(zr);
    Vector magnitude_im = magnitude<I>(zi);
    Vector square_re = I::mul(zr, zr);
    Vector square_im = I::mul(zi, zi);
    // Each test narrows the lanes that go on, so that the masks are
    // combined in the compares themselves.
    Mask in_limit = I::less_where(active, iterations, limit);
    Mask inside = inside_where<I, test>(in_limit, magnitude_re, magnitude_im, square_re, square_im);
    Mask going_on = accepted_where<I>(inside, magnitude_re, magnitude_im);
    Mask cycle = I::none();
    if constexpr (cycles) {
        cycle = watch_cycles<I>(inside, active, zr, zi, iterations, saved_re, saved_im);
        going_on = I::but_not(going_on, cycle);
    }
    Vector next_re, next_im;
    if (!I::any(I::but_not(active, going_on))) {
        checked_step<I>(going_on, zr, zi, square_re, square_im, c_re, imaginary, next_re, next_im);
    } else {
        // Lanes that are done for sure write their counts and take the
        // row's next points, which have no escape test at count 0.
        Mask finished = I::either(I::but_not(active, in_limit),
                                  escaped_where<I, test>(in_limit, magnitude_re, magnitude_im, square_re, square_im));
        finished = I::either(finished, cycle);
        if (I::any(finished)) {
            uint32_t filled_bits = write_finished<I>(finished, static_cast<uint32_t>(I::bits(cycle)), iterations, pixel,
                                                     active, row);
            Mask filled = take_points<I, cycles>(filled_bits, row, imaginary, zr, zi, c_re, iterations, pixel, saved_re,
                                                 saved_im);
            if (filled_bits != 0) {
                square_re = I::mul(zr, zr);
                square_im = I::mul(zi, zi);
                going_on = I::either(going_on, accepted_where<I>(filled, magnitude<I>(zr), magnitude<I>(zi)));
            }
            inside = I::either(I::but_not(inside, finished), filled);
        }
        step_or_leave<I>(active, inside, going_on, zr, zi, square_re, square_im, c_re, imaginary, v, leaving, next_re,
                         next_im);
    }
    previous_re = zr;
    previous_im = zi;
    zr = next_re;
    zi = next_im;
    iterations = I::add(iterations, I::splat(1.0));
}

// The variables of vector k of the loop, and them as arguments.
#define ORV_FLIGHT(k)                                                                                          \
    typename I::Vector zr##k{}, zi##k{}, c_re##k{}, iterations##k{}, pixel##k{}, saved_re##k{}, saved_im##k{}, \
        previous_re##k{}, previous_im##k{};                                                                    \
    typename I::Mask active##k {}
#define ORV_FLIGHT_ARGUMENTS(k) \
    zr##k, zi##k, c_re##k, iterations##k, pixel##k, saved_re##k, saved_im##k, previous_re##k, previous_im##k, active##k

// The counts of the row; returns the steps the cycle checks spared.
template <class Isa, int vectors, EscapeTest test, bool cycles>
ORV_VECTOR_TARGET int64_t run_row(const double* c_re, int n, double c_im, int16_t max_iter, int16_t* counts) {
    using I = Isa;
    static_assert(vectors >= 1 && vectors <= 3, "the loop names up to three vectors");
    constexpr int lane_count = I::lanes * vectors;
    static_assert(lane_count <= 32, "event bits are kept in 32 bits");
    if (max_iter <= 1) {
        for (int i = 0; i < n; ++i) counts[i] = 1;
        return 0;
    }
    Lanes<lane_count> lanes{};
    Row row{c_re, n, 0, c_im, max_iter, counts, 0, 0};
    for (int lane = 0; lane < lane_count; ++lane) fill_lane(lanes, row, lane);

    const typename I::Vector imaginary = I::splat(c_im), limit = I::splat(max_iter);
    ORV_FLIGHT(0);
    ORV_FLIGHT(1);
    ORV_FLIGHT(2);
    while (row.active_lanes > 0) {
        load_flight<I, lane_count, cycles>(lanes, 0, ORV_FLIGHT_ARGUMENTS(0));
        if constexpr (vectors > 1) load_flight<I, lane_count, cycles>(lanes, 1, ORV_FLIGHT_ARGUMENTS(1));
        if constexpr (vectors > 2) load_flight<I, lane_count, cycles>(lanes, 2, ORV_FLIGHT_ARGUMENTS(2));
        uint32_t leaving = 0;
        do {
            advance<I, test, cycles>(ORV_FLIGHT_ARGUMENTS(0), 0, row, leaving, imaginary, limit);
            if constexpr (vectors > 1)
                advance<I, test, cycles>(ORV_FLIGHT_ARGUMENTS(1), 1, row, leaving, imaginary, limit);
            if constexpr (vectors > 2)
                advance<I, test, cycles>(ORV_FLIGHT_ARGUMENTS(2), 2, row, leaving, imaginary, limit);
        } while (leaving == 0 && row.active_lanes > 0);
        store_flight<I, lane_count, cycles>(lanes, 0, ORV_FLIGHT_ARGUMENTS(0));
        if constexpr (vectors > 1) store_flight<I, lane_count, cycles>(lanes, 1, ORV_FLIGHT_ARGUMENTS(1));
        if constexpr (vectors > 2) store_flight<I, lane_count, cycles>(lanes, 2, ORV_FLIGHT_ARGUMENTS(2));
        lanes.event_bits = leaving;
        handle_events<lane_count, test>(lanes, row);
    }
    return row.spared;
}

#undef ORV_FLIGHT
#undef ORV_FLIGHT_ARGUMENTS
#undef ORV_FLIGHT_PARAMETERS
#undef ORV_LOOP_LOCALS

// The kernel with `vectors` vectors in flight, as a RowCountsFunction that
// also returns the steps its cycle checks spared (SparingCountsFunction).
template <class Isa, int vectors, bool cycles>
ORV_VECTOR_TARGET int64_t row_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                     int16_t* counts) {
    if (test == EscapeTest::square)
        return run_row<Isa, vectors, EscapeTest::square, cycles>(c_re, n, c_im, max_iter, counts);
    return run_row<Isa, vectors, EscapeTest::sum, cycles>(c_re, n, c_im, max_iter, counts);
}

// The vector steps on one vector of lanes, for tests (see VectorStepLanes).
template <class Isa>
ORV_VECTOR_TARGET VectorStepLanes step_lanes(const Orbit* in, const double* c_re, const double* c_im, Orbit* quick,
                                             Orbit* exact) {
    using I = Isa;
    using Vector = typename I::Vector;
    constexpr int width = I::lanes;
    alignas(64) double in_re[width], in_im[width];
    for (int l = 0; l < width; ++l) {
        in_re[l] = in[l].zr;
        in_im[l] = in[l].zi;
    }
    Vector zr = I::load(in_re), zi = I::load(in_im);
    Vector real = I::load_unaligned(c_re), imaginary = I::load_unaligned(c_im);
    Vector magnitude_re = magnitude<I>(zr), magnitude_im = magnitude<I>(zi);
    auto accepted = accepted_where<I>(I::all(), magnitude_re, magnitude_im);
    // The kernels never step a lane whose z has escaped. They take the first
    // step from an enormous c too, but whatever that gives (inf, NaN or a
    // huge value) escapes at count 1, as every c with |c| >= 2 does; a lone
    // step, compared value for value, declines those lanes.
    Vector largest = I::max_magnitude(I::max_magnitude(magnitude_re, magnitude_im),
                                      I::max_magnitude(magnitude<I>(real), magnitude<I>(imaginary)));
    auto lopsided = lopsided_where<I>(I::but_not(I::all(), accepted), magnitude_re, magnitude_im);
    accepted = I::less_where(accepted, largest, I::splat(0x1p500));
    lopsided = I::less_where(lopsided, largest, I::splat(0x1p500));
    Vector square_re = I::mul(zr, zr), square_im = I::mul(zi, zi);
    Vector heads, tails;
    squares_difference<I>(zr, zi, square_re, square_im, heads, tails);
    VectorStep<I> twice = exact_step<I>(heads, tails, zr, zi, real, imaginary);
    FastStep<I> once = fast_step<I>(heads, tails, zr, zi, real, imaginary);
    auto doubted = I::nonzero_where(accepted, once.doubt, I::splat_bits(magnitude_bits));
    // Lopsided lanes have their own step, in the kernels and here alike.
    VectorStep<I> own = lopsided_step<I>(lopsided, zr, zi, magnitude_re, magnitude_im, real, imaginary);
    twice.zr = I::select(lopsided, twice.zr, own.zr);
    twice.zi = I::select(lopsided, twice.zi, own.zi);
    doubted = I::either(doubted, lopsided);
    accepted = I::either(accepted, lopsided);
    alignas(64) double out[4][width];
    I::store(out[0], twice.zr);
    I::store(out[1], twice.zi);
    // The kernels' choice per vector, made here per lane.
    I::store(out[2], I::select(doubted, once.zr, twice.zr));
    I::store(out[3], I::select(doubted, once.zi, twice.zi));
    for (int l = 0; l < width; ++l) {
        exact[l] = Orbit{out[0][l], out[1][l]};
        quick[l] = Orbit{out[2][l], out[3][l]};
    }
    return VectorStepLanes{I::bits(I::but_not(I::all(), accepted)), I::bits(doubted)};
}

// The escape screen on one vector of lanes, for tests.
template <class Isa, EscapeTest test>
ORV_VECTOR_TARGET int escape_candidate_lanes(const Orbit* in) {
    using I = Isa;
    constexpr int width = I::lanes;
    alignas(64) double in_re[width], in_im[width];
    for (int l = 0; l < width; ++l) {
        in_re[l] = in[l].zr;
        in_im[l] = in[l].zi;
    }
    auto zr = I::load(in_re), zi = I::load(in_im);
    return I::bits(I::but_not(I::all(), inside_where<I, test>(I::all(), magnitude<I>(zr), magnitude<I>(zi),
                                                              I::mul(zr, zr), I::mul(zi, zi))));
}

}  // namespace
}  // namespace orv
