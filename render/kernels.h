// Row kernels: the escape counts of a run of points that share their
// imaginary part. Every kernel gives exactly the counts of the definition in
// render/escape.h; they differ only in speed.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/escape.h"

namespace orv {

// counts[i] = escape count of (c_re[i], c_im) for i in [0, n).
using RowCountsFunction = void (*)(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                   int16_t* counts);

struct RowKernel {
    const char* name;
    RowCountsFunction counts;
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

}  // namespace orv
