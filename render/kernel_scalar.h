// The scalar fast kernel: the x87 step of the definition, with exact cycle
// detection. The orbit's whole state is the two doubles of z and the step is
// a fixed function of them, so once a state repeats, the orbit runs around a
// loop whose states have all passed the escape test, and the count is
// max_iter. Brent's method compares each state with a saved one that is
// replaced at counts 1, 2, 4, 8, ...; equality is exact (see same_state).
#pragma once

#include <cstdint>

#include "render/escape.h"

namespace orv {

int16_t escape_count_with_cycles(EscapeTest test, double c_re, double c_im, int16_t max_iter);

// RowCountsFunction of the scalar cycle-detecting kernel.
void scalar_cycle_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts);
// The same, returning the steps the cycle checks spared (SparingCountsFunction).
int64_t scalar_cycle_counts_sparing(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                    int16_t* counts);

}  // namespace orv
