#include "render/kernel_scalar.h"

#include "render/kernel_x87.h"

namespace orv {

namespace {
// The count of c; adds to `spared` the steps a repeat spares.
template <EscapeTest test>
int16_t count_with_cycles(double c_re, double c_im, int16_t max_iter, int64_t& spared) {
    Orbit z{c_re, c_im};
    Orbit saved = z;
    int16_t iterations = 0;
    int next_save = 1;
    for (;;) {
        z = x87_step(z, c_re, c_im);
        ++iterations;
        if (iterations >= max_iter) return iterations;
        if (x87_escapes<test>(z)) return iterations;
        // Every state since the saved one has passed the escape test (the
        // saved one too, unless it is c itself, whose successor has), so a
        // repeat means the orbit stays inside for good.
        if (same_state(z, saved)) {
            spared += max_iter - iterations;
            return max_iter;
        }
        if (iterations == next_save) {
            saved = z;
            next_save *= 2;
        }
    }
}

template <EscapeTest test>
int64_t row_with_cycles(const double* c_re, int n, double c_im, int16_t max_iter, int16_t* counts) {
    int64_t spared = 0;
    for (int i = 0; i < n; ++i) counts[i] = count_with_cycles<test>(c_re[i], c_im, max_iter, spared);
    return spared;
}
}  // namespace

int16_t escape_count_with_cycles(EscapeTest test, double c_re, double c_im, int16_t max_iter) {
    int64_t spared = 0;
    return test == EscapeTest::square ? count_with_cycles<EscapeTest::square>(c_re, c_im, max_iter, spared)
                                      : count_with_cycles<EscapeTest::sum>(c_re, c_im, max_iter, spared);
}

void scalar_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    (void)scalar_cycle_counts_sparing(c_re, n, c_im, max_iter, test, counts);
}

int64_t scalar_cycle_counts_sparing(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                    int16_t* counts) {
    return test == EscapeTest::square ? row_with_cycles<EscapeTest::square>(c_re, n, c_im, max_iter, counts)
                                      : row_with_cycles<EscapeTest::sum>(c_re, n, c_im, max_iter, counts);
}

}  // namespace orv
