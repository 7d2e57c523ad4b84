// Row kernels: the escape counts of a run of points that share their
// imaginary part. Every kernel gives exactly the counts of the definition in
// render/escape.h; they differ only in speed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/escape.h"

namespace orv {

// counts[i] = escape count of (c_re[i], c_im) for i in [0, n).
using RowCountsFunction = void (*)(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                   int16_t* counts);

// The counts as RowCountsFunction, from a kernel that stops an orbit once a
// state repeats; returns the steps that spared: for each point stopped,
// max_iter less the count at which its repeat was seen.
using SparingCountsFunction = int64_t (*)(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                          int16_t* counts);

struct RowKernel {
    const char* name;
    RowCountsFunction counts;
    // For a kernel that checks orbits for cycles (as `counts` does): the
    // same kernel without the checks, and with them saying what they spared.
    // The checks cost every step a little and pay only where orbits repeat
    // well before the limit, so the row pipeline picks one of the two for
    // each piece of a scan (see render/kernel_cycle_choice.h); both give the
    // counts of `counts`.
    RowCountsFunction unchecked = nullptr;
    SparingCountsFunction checked = nullptr;
};

// The straightforward extended-precision kernel, one point after another.
const RowKernel& reference_kernel();
// The fastest exact kernel this CPU runs.
const RowKernel& fastest_kernel();
// The kernel of that name, or nullptr when this build or this CPU has none.
const RowKernel* kernel_named(std::string_view name);
// Every kernel built into the program, the reference first.
int kernel_count();
const RowKernel& kernel_at(int index);
// Their names in that order, then those of the deep graphs' kernels, for
// messages: "reference, scalar-cycle, ...; for deep graphs scalar, ...".
std::string kernel_names();

}  // namespace orv
