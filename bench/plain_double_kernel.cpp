/*
 * Counts, for a row of points sharing one imaginary part, the z = z² + c steps until an escape
 * test or the cap max_iter ends each point. Each public function passes its arguments straight to
 * a loop for one instruction set. That loop holds one point per vector lane, steps all lanes
 * together until one is done, spills the vectors to arrays, records finished counts and loads the
 * next points into the freed lanes. Points therefore finish out of order, and a per-lane index
 * sends each count to its place.
 */
#include "bench/plain_double_kernel.h"

#include <immintrin.h>

namespace orv::bench {

namespace {
constexpr int vectors = 2;
constexpr int lanes = 4 * vectors;
constexpr int wide_lanes = 8 * vectors;

__attribute__((target("avx2,fma"))) void run(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                             int16_t* counts) {
    // With a cap of 1 or less, the main loop would stop each point after its first step, so the
    // answer is 1 without running it, even for zero or negative caps.
    if (max_iter <= 1) {
        for (int i = 0; i < n; ++i) counts[i] = 1;
        return;
    }
    // The aligned loads and stores below fault unless these arrays sit on 32-byte boundaries.
    alignas(32) double zr[lanes], zi[lanes], real[lanes], iterations[lanes];
    int pixel[lanes];
    int next = 0, active = 0;
    // A lane without a point parks at c = 0 with its count far below zero.
    auto fill = [&](int lane) {
        if (next < n) {
            pixel[lane] = next;
            // z starts at c rather than 0, so the first step already yields c² + c and c itself is
            // never tested.
            real[lane] = zr[lane] = c_re[next++];
            zi[lane] = c_im;
            iterations[lane] = 0.0;
            ++active;
        } else {
            pixel[lane] = -1;
            real[lane] = zr[lane] = zi[lane] = 0.0;
            // Lanes park only when the row is used up, and the remaining points need at most
            // max_iter steps, so this count cannot climb to the limit.
            iterations[lane] = -1e9;
        }
    };
    for (int lane = 0; lane < lanes; ++lane) fill(lane);
    const __m256d imaginary = _mm256_set1_pd(c_im), limit = _mm256_set1_pd(max_iter), one = _mm256_set1_pd(1.0),
                  two = _mm256_set1_pd(2.0), sign = _mm256_set1_pd(-0.0);
    while (active > 0) {
        __m256d r[vectors], i[vectors], c[vectors], k[vectors], done[vectors];
        // Reloaded on every outer pass because refilling changes single lanes in the arrays, not
        // in the vectors.
        for (int v = 0; v < vectors; ++v) {
            r[v] = _mm256_load_pd(zr + 4 * v);
            i[v] = _mm256_load_pd(zi + 4 * v);
            c[v] = _mm256_load_pd(real + 4 * v);
            k[v] = _mm256_load_pd(iterations + 4 * v);
        }
        for (;;) {
            __m256d any = _mm256_setzero_pd();
            for (int v = 0; v < vectors; ++v) {
                __m256d square_re = _mm256_mul_pd(r[v], r[v]), square_im = _mm256_mul_pd(i[v], i[v]);
                __m256d cross = _mm256_mul_pd(r[v], i[v]);
                r[v] = _mm256_add_pd(_mm256_sub_pd(square_re, square_im), c[v]);
                // Adding cross to itself doubles it exactly, short of overflow.
                i[v] = _mm256_add_pd(_mm256_add_pd(cross, cross), imaginary);
                k[v] = _mm256_add_pd(k[v], one);
                // Measures the new z, after the count has gone up. For c = 0.5 on the real axis z
                // runs 0.75, 1.0625, 1.629, 3.153: the square test passes 2 at step 3 (2.65), the
                // sum test at step 4. Clearing the sign bit gives the absolute values.
                __m256d measure = test == EscapeTest::square
                                      ? _mm256_add_pd(_mm256_mul_pd(r[v], r[v]), _mm256_mul_pd(i[v], i[v]))
                                      : _mm256_add_pd(_mm256_andnot_pd(sign, r[v]), _mm256_andnot_pd(sign, i[v]));
                // "Not less than" is also true for NaN, so a point whose arithmetic reaches inf -
                // inf ends here instead of running to the cap.
                done[v] = _mm256_or_pd(_mm256_cmp_pd(measure, two, _CMP_NLT_UQ),
                                       _mm256_cmp_pd(k[v], limit, _CMP_GE_OQ));
                any = _mm256_or_pd(any, done[v]);
            }
            // Looks at sign bits only, which suffices because a compare sets all bits of a lane or
            // none.
            if (!_mm256_testz_pd(any, any)) break;
        }
        for (int v = 0; v < vectors; ++v) {
            _mm256_store_pd(zr + 4 * v, r[v]);
            _mm256_store_pd(zi + 4 * v, i[v]);
            _mm256_store_pd(iterations + 4 * v, k[v]);
            int bits = _mm256_movemask_pd(done[v]);
            for (int l = 0; l < 4; ++l) {
                int lane = 4 * v + l;
                // Unfinished lanes keep their stored z and count and resume in the next pass; a
                // parked lane has no slot in counts to write.
                if (!(bits >> l & 1) || pixel[lane] < 0) continue;
                // The value lies between 1 and max_iter, so it fits int16_t.
                counts[pixel[lane]] = static_cast<int16_t>(iterations[lane]);
                --active;
                // Must follow the stores and the count's write, since it overwrites the lane's z,
                // count and pixel index. It raises active again if a point was left.
                fill(lane);
            }
        }
    }
}
// The same loop on eight lanes per vector, with the compares in mask registers.
__attribute__((target("avx512f,avx512dq,avx512vl,fma"))) void run_wide(const double* c_re, int n, double c_im,
                                                                       int16_t max_iter, EscapeTest test,
                                                                       int16_t* counts) {
    if (max_iter <= 1) {
        for (int i = 0; i < n; ++i) counts[i] = 1;
        return;
    }
    // The 512-bit aligned loads and stores need 64-byte boundaries.
    alignas(64) double zr[wide_lanes], zi[wide_lanes], real[wide_lanes], iterations[wide_lanes];
    int pixel[wide_lanes];
    int next = 0, active = 0;
    // A lane without a point parks at c = 0 with its count far below zero.
    auto fill = [&](int lane) {
        if (next < n) {
            pixel[lane] = next;
            real[lane] = zr[lane] = c_re[next++];
            zi[lane] = c_im;
            iterations[lane] = 0.0;
            ++active;
        } else {
            pixel[lane] = -1;
            real[lane] = zr[lane] = zi[lane] = 0.0;
            iterations[lane] = -1e9;
        }
    };
    for (int lane = 0; lane < wide_lanes; ++lane) fill(lane);
    const __m512d imaginary = _mm512_set1_pd(c_im), limit = _mm512_set1_pd(max_iter), one = _mm512_set1_pd(1.0),
                  two = _mm512_set1_pd(2.0), magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFFLL));
    while (active > 0) {
        __m512d r[vectors], i[vectors], c[vectors], k[vectors];
        // Opposite sense to done in the AVX2 loop: a set bit means below both limits. A NaN
        // measure fails the ordered compare and so clears its bit.
        __mmask8 going[vectors];
        for (int v = 0; v < vectors; ++v) {
            r[v] = _mm512_load_pd(zr + 8 * v);
            i[v] = _mm512_load_pd(zi + 8 * v);
            c[v] = _mm512_load_pd(real + 8 * v);
            k[v] = _mm512_load_pd(iterations + 8 * v);
        }
        for (;;) {
            for (int v = 0; v < vectors; ++v) {
                __m512d square_re = _mm512_mul_pd(r[v], r[v]), square_im = _mm512_mul_pd(i[v], i[v]);
                __m512d cross = _mm512_mul_pd(r[v], i[v]);
                r[v] = _mm512_add_pd(_mm512_sub_pd(square_re, square_im), c[v]);
                i[v] = _mm512_add_pd(_mm512_add_pd(cross, cross), imaginary);
                k[v] = _mm512_add_pd(k[v], one);
                __m512d measure = test == EscapeTest::square
                                      ? _mm512_add_pd(_mm512_mul_pd(r[v], r[v]), _mm512_mul_pd(i[v], i[v]))
                                      : _mm512_add_pd(_mm512_and_pd(r[v], magnitude), _mm512_and_pd(i[v], magnitude));
                // The lanes still going, narrowed by each compare in turn.
                going[v] = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(k[v], limit, _CMP_LT_OQ), measure, two,
                                                   _CMP_LT_OQ);
            }
            __mmask8 all_going = going[0];
            for (int v = 1; v < vectors; ++v) all_going = _kand_mask8(all_going, going[v]);
            // The carry test is true only when all eight bits are set, that is, when every lane
            // pair across the vectors is still going.
            if (!_kortestc_mask8_u8(all_going, _cvtu32_mask8(0))) break;
        }
        for (int v = 0; v < vectors; ++v) {
            _mm512_store_pd(zr + 8 * v, r[v]);
            _mm512_store_pd(zi + 8 * v, i[v]);
            _mm512_store_pd(iterations + 8 * v, k[v]);
            // Inverting the widened mask also sets the upper 24 bits, which are cut off. A mask of
            // 11111011 becomes 00000100, so lane 2 is finished.
            unsigned bits = ~_cvtmask8_u32(going[v]) & 0xFF;
            for (int l = 0; l < 8; ++l) {
                int lane = 8 * v + l;
                if (!(bits >> l & 1) || pixel[lane] < 0) continue;
                counts[pixel[lane]] = static_cast<int16_t>(iterations[lane]);
                --active;
                fill(lane);
            }
        }
    }
}
}  // namespace

// Needs a CPU with AVX2 and FMA; nothing here checks for them. c_re and counts must each hold n
// elements, and n = 0 writes nothing.
void plain_double_avx2_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                              int16_t* counts) {
    run(c_re, n, c_im, max_iter, test, counts);
}

void plain_double_avx512_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                int16_t* counts) {
    run_wide(c_re, n, c_im, max_iter, test, counts);
}

}  // namespace orv::bench
