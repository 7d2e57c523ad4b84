// The deep engine's AVX-512 kernel: eight pixels at a time.
#include "render/deep_kernels.h"

#include "render/intrinsics.h"

// Only AVX-512 F and DQ, reached only after deep_avx512_supported().
#define ORV_DEEP_TARGET __attribute__((target("avx512f,avx512dq")))

#include "render/deep_kernel_vector.h"

namespace orv {

// Maps the shared vector kernel onto AVX-512 instructions, eight lanes wide, and reports whether
// the CPU has them. Both extensions are checked because the target attribute lets instructions of
// either appear in the kernel. As in any kernel built on deep_vector_counts, pixel state lives in
// that function's lane groups, while the stateless traits here supply the operations and a compact
// mask type.
bool deep_avx512_supported() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"); }

namespace {

// A mask here is one bit per lane in a byte, not a vector, so mask logic is plain integer
// arithmetic.
struct Avx512 {
    using Vector = __m512d;
    using Integers = __m512i;
    using Mask = __mmask8;
    static constexpr int lanes = 8;

    ORV_DEEP_TARGET static Vector splat(double value) { return _mm512_set1_pd(value); }
    ORV_DEEP_TARGET static Integers splat_integer(int64_t value) { return _mm512_set1_epi64(value); }
    // Needs 64-byte alignment, exactly what DeepLanes declares; lowering its alignas would make
    // this fault.
    ORV_DEEP_TARGET static Vector load(const double* p) { return _mm512_load_pd(p); }
    ORV_DEEP_TARGET static void store(double* p, Vector v) { _mm512_store_pd(p, v); }
    ORV_DEEP_TARGET static Integers load_integers(const int64_t* p) { return _mm512_load_si512(p); }
    ORV_DEEP_TARGET static void store_integers(int64_t* p, Integers v) { _mm512_store_si512(p, v); }

    ORV_DEEP_TARGET static Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
    ORV_DEEP_TARGET static Vector sub(Vector a, Vector b) { return _mm512_sub_pd(a, b); }
    ORV_DEEP_TARGET static Vector mul(Vector a, Vector b) { return _mm512_mul_pd(a, b); }
    ORV_DEEP_TARGET static Vector sqrt(Vector a) { return _mm512_sqrt_pd(a); }
    ORV_DEEP_TARGET static Vector abs(Vector a) { return _mm512_abs_pd(a); }
    ORV_DEEP_TARGET static Mask less(Vector a, Vector b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    // Equality counts: a value less its band of exactly 2.0 has escaped, as with the scalar test's
    // >=.
    ORV_DEEP_TARGET static Mask at_least(Vector a, Vector b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }

    ORV_DEEP_TARGET static Integers add_integers(Integers a, Integers b) { return _mm512_add_epi64(a, b); }
    ORV_DEEP_TARGET static Integers sub_integers(Integers a, Integers b) { return _mm512_sub_epi64(a, b); }
    ORV_DEEP_TARGET static Integers and_integers(Integers a, Integers b) { return _mm512_and_si512(a, b); }
    template <int n>
    ORV_DEEP_TARGET static Integers shift_left(Integers a) {
        return _mm512_slli_epi64(a, n);
    }
    ORV_DEEP_TARGET static Mask equal_integers(Integers a, Integers b) { return _mm512_cmpeq_epi64_mask(a, b); }
    ORV_DEEP_TARGET static Mask greater_integers(Integers a, Integers b) { return _mm512_cmpgt_epi64_mask(a, b); }

    ORV_DEEP_TARGET static Mask both(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    ORV_DEEP_TARGET static Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    // ~b widens to int and sets the high bits, but a clears them again: a = 0x0F and b = 0x03 give
    // 0x0C.
    ORV_DEEP_TARGET static Mask but_not(Mask a, Mask b) { return static_cast<Mask>(a & ~b); }
    // The blend takes its second vector where the bit is set, so a rebase passes the old value as
    // a and the new one as b.
    ORV_DEEP_TARGET static Vector select(Mask mask, Vector a, Vector b) { return _mm512_mask_blend_pd(mask, a, b); }
    ORV_DEEP_TARGET static Integers select_integers(Mask mask, Integers a, Integers b) {
        return _mm512_mask_blend_epi64(mask, a, b);
    }
    // Mask comes before index here, unlike the AVX2 intrinsic; the zero vector fills the lanes
    // left unread.
    ORV_DEEP_TARGET static Vector gather(const double* base, Integers index, Mask mask) {
        return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), mask, index, base, 8);
    }
    // The mask type is unsigned, so lane 7 alone gives 128 and never a negative number.
    static int bits(Mask mask) { return mask; }
    static Mask from_bits(int bits) { return static_cast<Mask>(bits); }
};

}  // namespace

// The kernel keeps three groups of eight lanes, so a run of 10 pixels fills the first group and
// two lanes of the second, and the others stay inactive. Lanes finish in no fixed order, but each
// result goes to counts at its pixel's offset from first.
void deep_avx512_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats) {
    deep_vector_counts<Avx512>(frame, y, first, n, counts, stats);
}

}  // namespace orv
