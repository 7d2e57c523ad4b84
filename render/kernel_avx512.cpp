#include "render/kernel_avx512.h"

#include "render/intrinsics.h"

// Everything that touches AVX-512 is compiled for AVX-512 F, DQ and VL (and
// FMA) alone and reached only after avx512_supported() said yes.
#define ORV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,fma")))
#define ORV_VECTOR_TARGET ORV_AVX512

#include "render/kernel_vector.h"

namespace orv {

bool avx512_supported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}

namespace {

// The intrinsics of AVX-512 for the vector kernels; a compare gives a mask
// register with one bit per lane. The masks are combined in the compares
// (a mask argument limits the lanes compared): mask-register logic runs on
// few ports.
struct Avx512 {
    using Vector = __m512d;
    using Mask = __mmask8;
    static constexpr int lanes = 8;
    static constexpr bool picks_magnitudes = true;

    ORV_AVX512 static Vector splat(double value) { return _mm512_set1_pd(value); }
    ORV_AVX512 static Vector splat_bits(long long bits) { return _mm512_castsi512_pd(_mm512_set1_epi64(bits)); }
    ORV_AVX512 static Vector load(const double* p) { return _mm512_load_pd(p); }
    ORV_AVX512 static Vector load_unaligned(const double* p) { return _mm512_loadu_pd(p); }
    ORV_AVX512 static void store(double* p, Vector v) { _mm512_store_pd(p, v); }
    // The first `count` doubles at p in the first lanes, zeros after; nothing
    // past them is read.
    ORV_AVX512 static Vector load_first(const double* p, int count) {
        return _mm512_maskz_loadu_pd(_cvtu32_mask8((1u << count) - 1), p);
    }
    ORV_AVX512 static Vector lane_index() { return _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7); }
    // The lanes of mask take packed's first lanes, in order; the others keep into's.
    ORV_AVX512 static Vector expand(Vector into, Mask mask, Vector packed) {
        return _mm512_mask_expand_pd(into, mask, packed);
    }

    ORV_AVX512 static Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
    ORV_AVX512 static Vector sub(Vector a, Vector b) { return _mm512_sub_pd(a, b); }
    ORV_AVX512 static Vector mul(Vector a, Vector b) { return _mm512_mul_pd(a, b); }
    ORV_AVX512 static Vector multiply_add(Vector a, Vector b, Vector c) { return _mm512_fmadd_pd(a, b, c); }
    ORV_AVX512 static Vector multiply_subtract(Vector a, Vector b, Vector c) { return _mm512_fmsub_pd(a, b, c); }
    // Magnitudes order as their bits do: integer minima and maxima leave the
    // floating-point units to the step.
    ORV_AVX512 static Vector min_magnitude(Vector a, Vector b) {
        return _mm512_castsi512_pd(_mm512_min_epu64(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    ORV_AVX512 static Vector max_magnitude(Vector a, Vector b) {
        return _mm512_castsi512_pd(_mm512_max_epu64(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    // VRANGEPD, each value with its own sign. Given the same order, equal
    // magnitudes give a to one and b to the other, whether the tie goes by
    // operand order or by sign.
    ORV_AVX512 static Vector larger_magnitude(Vector a, Vector b) { return _mm512_range_pd(a, b, 0b0111); }
    ORV_AVX512 static Vector smaller_magnitude(Vector a, Vector b) { return _mm512_range_pd(a, b, 0b0110); }
    ORV_AVX512 static Vector bit_and(Vector a, Vector b) { return _mm512_and_pd(a, b); }
    ORV_AVX512 static Vector bit_or(Vector a, Vector b) { return _mm512_or_pd(a, b); }
    ORV_AVX512 static Vector bit_xor(Vector a, Vector b) { return _mm512_xor_pd(a, b); }
    ORV_AVX512 static Vector add_bits(Vector a, Vector b) {
        return _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    // The unsigned minimum is nonzero exactly when both are.
    ORV_AVX512 static Vector both_nonzero(Vector a, Vector b) { return min_magnitude(a, b); }
    ORV_AVX512 static Vector max_bits32(Vector a, Vector b) {
        return _mm512_castsi512_pd(_mm512_max_epi32(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }

    ORV_AVX512 static Mask all() { return 0xFF; }
    ORV_AVX512 static Mask none() { return 0; }
    ORV_AVX512 static Mask equal(Vector a, Vector b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    ORV_AVX512 static Mask equal_where(Mask mask, Vector a, Vector b) {
        return _mm512_mask_cmp_pd_mask(mask, a, b, _CMP_EQ_OQ);
    }
    ORV_AVX512 static Mask less_where(Mask mask, Vector a, Vector b) {
        return _mm512_mask_cmp_pd_mask(mask, a, b, _CMP_LT_OQ);
    }
    ORV_AVX512 static Mask not_less_where(Mask mask, Vector a, Vector b) {
        return _mm512_mask_cmp_pd_mask(mask, a, b, _CMP_NLT_UQ);
    }
    ORV_AVX512 static Mask zero_where(Mask mask, Vector a, Vector b) {
        return _mm512_mask_testn_epi64_mask(mask, _mm512_castpd_si512(a), _mm512_castpd_si512(b));
    }
    ORV_AVX512 static Mask nonzero_where(Mask mask, Vector a, Vector b) {
        return _mm512_mask_test_epi64_mask(mask, _mm512_castpd_si512(a), _mm512_castpd_si512(b));
    }
    ORV_AVX512 static Mask either(Mask a, Mask b) { return _kor_mask8(a, b); }
    ORV_AVX512 static Mask but_not(Mask a, Mask b) { return _kandn_mask8(b, a); }
    ORV_AVX512 static Vector select(Mask mask, Vector a, Vector b) { return _mm512_mask_blend_pd(mask, a, b); }
    ORV_AVX512 static Mask load_mask(const double* p) {
        __m512i bits = _mm512_castpd_si512(_mm512_load_pd(p));
        return _mm512_test_epi64_mask(bits, bits);
    }
    ORV_AVX512 static void store_mask(double* p, Mask mask) {
        _mm512_store_pd(p, _mm512_castsi512_pd(_mm512_movm_epi64(mask)));
    }
    ORV_AVX512 static Mask from_bits(uint32_t bits) { return _cvtu32_mask8(bits); }
    ORV_AVX512 static int bits(Mask mask) { return static_cast<int>(_cvtmask8_u32(mask)); }
    ORV_AVX512 static bool any(Mask mask) { return !_ktestz_mask8_u8(mask, mask); }
};

// Two vectors in flight keep the units busy: the chain from one z to the
// next is short, and a third vector only adds spills (measured).
constexpr int vectors_in_flight = 2;

}  // namespace

void avx512_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    row_counts<Avx512, vectors_in_flight, false>(c_re, n, c_im, max_iter, test, counts);
}

void avx512_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    row_counts<Avx512, vectors_in_flight, true>(c_re, n, c_im, max_iter, test, counts);
}

int64_t avx512_cycle_counts_sparing(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                    int16_t* counts) {
    return row_counts<Avx512, vectors_in_flight, true>(c_re, n, c_im, max_iter, test, counts);
}

VectorStepLanes avx512_step_eight(const Orbit in[8], const double c_re[8], const double c_im[8], Orbit quick[8],
                                  Orbit exact[8]) {
    return step_lanes<Avx512>(in, c_re, c_im, quick, exact);
}

int avx512_escape_candidates_eight(EscapeTest test, const Orbit in[8]) {
    return test == EscapeTest::square ? escape_candidate_lanes<Avx512, EscapeTest::square>(in)
                                      : escape_candidate_lanes<Avx512, EscapeTest::sum>(in);
}

}  // namespace orv
