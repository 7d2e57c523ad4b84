/*
 * Instantiates the shared vector kernels for four double lanes. The Avx2 struct names the
 * operations for the templates, and the functions at the end pass it to row_counts, step_lanes or
 * escape_candidate_lanes. Masks are ordinary vectors here, so they are combined with bitwise
 * vector logic. Callers must have had true from avx2_supported(), since the kernels' entry points
 * do not check it themselves.
 */
#include "render/kernel_avx2.h"

#include "render/intrinsics.h"

#include <array>
#include <cstdint>

// Everything that touches AVX2 or FMA is compiled for those extensions alone
// and reached only after avx2_supported() said yes.
#define ORV_AVX2 __attribute__((target("avx2,fma")))
// Defined ahead of the shared header, since a macro reaches only the text after it. The intrinsics
// can be inlined only into functions whose target includes their extensions.
#define ORV_VECTOR_TARGET ORV_AVX2

#include "render/kernel_vector.h"

namespace orv {

bool avx2_supported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

namespace {

// The intrinsics of AVX2 and FMA for the vector kernels; a compare gives a
// vector whose lanes are all ones or all zeros.
struct Avx2 {
    using Vector = __m256d;
    using Mask = __m256d;
    static constexpr int lanes = 4;
    // Unlike Avx512, this set has no larger_magnitude or smaller_magnitude.
    static constexpr bool picks_magnitudes = false;

    ORV_AVX2 static Vector splat(double value) { return _mm256_set1_pd(value); }
    ORV_AVX2 static Vector splat_bits(long long bits) { return _mm256_castsi256_pd(_mm256_set1_epi64x(bits)); }
    // p must be 32-byte aligned, here and in store, load_mask and store_mask.
    ORV_AVX2 static Vector load(const double* p) { return _mm256_load_pd(p); }
    ORV_AVX2 static Vector load_unaligned(const double* p) { return _mm256_loadu_pd(p); }
    ORV_AVX2 static void store(double* p, Vector v) { _mm256_store_pd(p, v); }
    // The first `count` doubles at p in the first lanes, zeros after; nothing
    // past them is read.
    ORV_AVX2 static Vector load_first(const double* p, int count) {
        // With count 3, comparing 3 > 0, 1, 2, 3 sets lanes 0 to 2. The masked load does not touch
        // memory for lane 3, so the array may end there.
        __m256i first = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
        return _mm256_maskload_pd(p, first);
    }
    ORV_AVX2 static Vector lane_index() { return _mm256_setr_pd(0, 1, 2, 3); }
    // The lanes of mask take packed's first lanes, in order; the others keep
    // into's. Lane l of a mask with bits b takes packed's lane popcount(b
    // below l), a permutation of 32-bit halves looked up by b.
    ORV_AVX2 static Vector expand(Vector into, Mask mask, Vector packed) {
        // AVX2 cannot permute 64-bit lanes by a run-time index, hence the pairs of 32-bit halves.
        // For b = 0b1010, lane 1 takes packed's lane 0 (halves 0, 1) and lane 3 takes its lane 1
        // (halves 2, 3). Unset lanes keep index 0, and the final blend drops what they pick.
        static constexpr auto halves = [] {
            std::array<std::array<int32_t, 8>, 16> table{};
            for (size_t b = 0; b < 16; ++b) {
                int32_t source = 0;
                for (size_t l = 0; l < 4; ++l) {
                    if (!(b >> l & 1)) continue;
                    table[b][2 * l] = 2 * source;
                    table[b][2 * l + 1] = 2 * source + 1;
                    ++source;
                }
            }
            return table;
        }();
        __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[_mm256_movemask_pd(mask)].data()));
        __m256d spread = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(packed), order));
        return _mm256_blendv_pd(into, spread, mask);
    }

    ORV_AVX2 static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    ORV_AVX2 static Vector sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
    ORV_AVX2 static Vector mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    ORV_AVX2 static Vector multiply_add(Vector a, Vector b, Vector c) { return _mm256_fmadd_pd(a, b, c); }
    // Rounded once: with c the rounded product a * b, the result is that product's rounding error,
    // barring underflow or overflow.
    ORV_AVX2 static Vector multiply_subtract(Vector a, Vector b, Vector c) { return _mm256_fmsub_pd(a, b, c); }
    // Compares signed doubles, so both inputs must already have their sign bits cleared.
    ORV_AVX2 static Vector min_magnitude(Vector a, Vector b) { return _mm256_min_pd(a, b); }
    ORV_AVX2 static Vector max_magnitude(Vector a, Vector b) { return _mm256_max_pd(a, b); }
    ORV_AVX2 static Vector bit_and(Vector a, Vector b) { return _mm256_and_pd(a, b); }
    ORV_AVX2 static Vector bit_or(Vector a, Vector b) { return _mm256_or_pd(a, b); }
    ORV_AVX2 static Vector bit_xor(Vector a, Vector b) { return _mm256_xor_pd(a, b); }
    ORV_AVX2 static Vector add_bits(Vector a, Vector b) {
        return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(a), _mm256_castpd_si256(b)));
    }
    ORV_AVX2 static Vector max_bits32(Vector a, Vector b) {
        return _mm256_castsi256_pd(_mm256_max_epi32(_mm256_castpd_si256(a), _mm256_castpd_si256(b)));
    }
    // Gives b where a has any bit set and zero elsewhere, so a lane is nonzero exactly when both
    // were.
    ORV_AVX2 static Vector both_nonzero(Vector a, Vector b) {
        return _mm256_andnot_pd(_mm256_castsi256_pd(is_zero(a)), b);
    }

    ORV_AVX2 static Mask all() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
    ORV_AVX2 static Mask none() { return _mm256_setzero_pd(); }
    ORV_AVX2 static Mask equal(Vector a, Vector b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    ORV_AVX2 static Mask equal_where(Mask mask, Vector a, Vector b) {
        return _mm256_and_pd(mask, _mm256_cmp_pd(a, b, _CMP_EQ_OQ));
    }
    ORV_AVX2 static Mask less_where(Mask mask, Vector a, Vector b) {
        return _mm256_and_pd(mask, _mm256_cmp_pd(a, b, _CMP_LT_OQ));
    }
    // The unordered form is true for NaN as well, so a lane that has become NaN counts as not
    // less.
    ORV_AVX2 static Mask not_less_where(Mask mask, Vector a, Vector b) {
        return _mm256_and_pd(mask, _mm256_cmp_pd(a, b, _CMP_NLT_UQ));
    }
    ORV_AVX2 static Mask zero_where(Mask mask, Vector a, Vector b) {
        return _mm256_and_pd(_mm256_castsi256_pd(is_zero(_mm256_and_pd(a, b))), mask);
    }
    ORV_AVX2 static Mask nonzero_where(Mask mask, Vector a, Vector b) {
        return _mm256_andnot_pd(_mm256_castsi256_pd(is_zero(_mm256_and_pd(a, b))), mask);
    }
    ORV_AVX2 static Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    // The andnot intrinsic inverts its first operand, hence the swapped order.
    ORV_AVX2 static Mask but_not(Mask a, Mask b) { return _mm256_andnot_pd(b, a); }
    // b is taken where the mask is set, a elsewhere.
    ORV_AVX2 static Vector select(Mask mask, Vector a, Vector b) { return _mm256_blendv_pd(a, b, mask); }
    ORV_AVX2 static Mask load_mask(const double* p) { return _mm256_load_pd(p); }
    ORV_AVX2 static void store_mask(double* p, Mask mask) { _mm256_store_pd(p, mask); }
    // bits = 0b0101 leaves 1, 0, 4, 0 after the and, which matches lane_bits in lanes 0 and 2.
    ORV_AVX2 static Mask from_bits(uint32_t bits) {
        __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
        __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits), lane_bits);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, lane_bits));
    }
    ORV_AVX2 static int bits(Mask mask) { return _mm256_movemask_pd(mask); }
    // testz looks at sign bits alone, which is enough for lanes of all ones or all zeros.
    ORV_AVX2 static bool any(Mask mask) { return !_mm256_testz_pd(mask, mask); }

    // An integer compare: -0.0 has its sign bit set and does not count as zero.
    ORV_AVX2 static __m256i is_zero(Vector a) {
        return _mm256_cmpeq_epi64(_mm256_castpd_si256(a), _mm256_setzero_si256());
    }
};

// Two vectors in flight keep the units busy: the chain from one z to the
// next is short, and a third vector only adds spills (measured).
constexpr int vectors_in_flight = 2;

}  // namespace

void avx2_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    row_counts<Avx2, vectors_in_flight, false>(c_re, n, c_im, max_iter, test, counts);
}

void avx2_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    row_counts<Avx2, vectors_in_flight, true>(c_re, n, c_im, max_iter, test, counts);
}

// Runs the same instantiation as avx2_cycle_counts, which drops the returned number.
int64_t avx2_cycle_counts_sparing(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                  int16_t* counts) {
    return row_counts<Avx2, vectors_in_flight, true>(c_re, n, c_im, max_iter, test, counts);
}

VectorStepLanes avx2_step_four(const Orbit in[4], const double c_re[4], const double c_im[4], Orbit quick[4],
                               Orbit exact[4]) {
    return step_lanes<Avx2>(in, c_re, c_im, quick, exact);
}

// The test is a template argument of the screen, so the run-time choice is made once, outside the
// lane work.
int avx2_escape_candidates_four(EscapeTest test, const Orbit in[4]) {
    return test == EscapeTest::square ? escape_candidate_lanes<Avx2, EscapeTest::square>(in)
                                      : escape_candidate_lanes<Avx2, EscapeTest::sum>(in);
}

}  // namespace orv
