// The deep engine's AVX2 kernel: four pixels at a time.
#include "render/deep_kernels.h"

#include "render/intrinsics.h"

// Only AVX2, reached only after deep_avx2_supported().
#define ORV_DEEP_TARGET __attribute__((target("avx2")))

#include "render/deep_kernel_vector.h"

namespace orv {

// Maps the shared vector kernel onto AVX2 instructions and tells callers whether this CPU can run
// them. The step, escape test, skips and lane refilling come from deep_vector_counts; the traits
// below hold no state and only settle which instruction performs each operation. The CPU check has
// to pass before deep_avx2_counts is called, since nothing inside the kernel repeats it.
bool deep_avx2_supported() { return __builtin_cpu_supports("avx2"); }

namespace {

// A mask is a vector of doubles whose lanes are all ones or all zeros.
struct Avx2 {
    using Vector = __m256d;
    using Integers = __m256i;
    using Mask = __m256d;
    static constexpr int lanes = 4;

    ORV_DEEP_TARGET static Vector splat(double value) { return _mm256_set1_pd(value); }
    ORV_DEEP_TARGET static Integers splat_integer(int64_t value) { return _mm256_set1_epi64x(value); }
    // Aligned access faults on an address that is not a multiple of 32; DeepLanes aligns its
    // arrays to 64 for this reason.
    ORV_DEEP_TARGET static Vector load(const double* p) { return _mm256_load_pd(p); }
    ORV_DEEP_TARGET static void store(double* p, Vector v) { _mm256_store_pd(p, v); }
    ORV_DEEP_TARGET static Integers load_integers(const int64_t* p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    ORV_DEEP_TARGET static void store_integers(int64_t* p, Integers v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }

    ORV_DEEP_TARGET static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    ORV_DEEP_TARGET static Vector sub(Vector a, Vector b) { return _mm256_sub_pd(a, b); }
    // Product and sum stay separate roundings, as in the scalar step; fusing them would round once
    // and could shift w, e and finally a count.
    ORV_DEEP_TARGET static Vector mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    ORV_DEEP_TARGET static Vector sqrt(Vector a) { return _mm256_sqrt_pd(a); }
    // -0.0 has only the sign bit set, so and-not clears the sign and leaves the rest.
    ORV_DEEP_TARGET static Vector abs(Vector a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    // Ordered comparison is false for NaN, so such a lane neither escapes nor stays in vector_test
    // and ends as deep_flagged.
    ORV_DEEP_TARGET static Mask less(Vector a, Vector b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    ORV_DEEP_TARGET static Mask at_least(Vector a, Vector b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }

    ORV_DEEP_TARGET static Integers add_integers(Integers a, Integers b) { return _mm256_add_epi64(a, b); }
    ORV_DEEP_TARGET static Integers sub_integers(Integers a, Integers b) { return _mm256_sub_epi64(a, b); }
    ORV_DEEP_TARGET static Integers and_integers(Integers a, Integers b) { return _mm256_and_si256(a, b); }
    // The count is a template parameter because the intrinsic wants an immediate.
    template <int n>
    ORV_DEEP_TARGET static Integers shift_left(Integers a) {
        return _mm256_slli_epi64(a, n);
    }
    ORV_DEEP_TARGET static Mask equal_integers(Integers a, Integers b) {
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(a, b));
    }
    ORV_DEEP_TARGET static Mask greater_integers(Integers a, Integers b) {
        return _mm256_castsi256_pd(_mm256_cmpgt_epi64(a, b));
    }

    ORV_DEEP_TARGET static Mask both(Mask a, Mask b) { return _mm256_and_pd(a, b); }
    ORV_DEEP_TARGET static Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    // The intrinsic complements its first operand, hence the swapped arguments.
    ORV_DEEP_TARGET static Mask but_not(Mask a, Mask b) { return _mm256_andnot_pd(b, a); }
    ORV_DEEP_TARGET static Vector select(Mask mask, Vector a, Vector b) { return _mm256_blendv_pd(a, b, mask); }
    ORV_DEEP_TARGET static Integers select_integers(Mask mask, Integers a, Integers b) {
        return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), mask));
    }
    // Index counts doubles, scaled by 8 bytes: m = 3 arrives as 12 and reads byte 96, the start of
    // orbit[3]. Lanes outside the mask are not read and give 0.
    ORV_DEEP_TARGET static Vector gather(const double* base, Integers index, Mask mask) {
        return _mm256_mask_i64gather_pd(_mm256_setzero_pd(), base, index, mask, 8);
    }
    ORV_DEEP_TARGET static int bits(Mask mask) { return _mm256_movemask_pd(mask); }
    // Each lane tests its own bit: for bits = 5 the and gives 1, 0, 4, 0, which equals 1, 2, 4, 8
    // in lanes 0 and 2 only.
    ORV_DEEP_TARGET static Mask from_bits(int bits) {
        const __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
        const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits), lane_bits);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, lane_bits));
    }
};

}  // namespace

void deep_avx2_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats) {
    deep_vector_counts<Avx2>(frame, y, first, n, counts, stats);
}

}  // namespace orv
