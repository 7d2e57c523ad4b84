// The kernels of the deep engine: each computes the counts of a run of a
// row's pixels with the arithmetic of render/deep_frame.h, and all give the
// same counts (the vector kernels carry out the scalar kernel's operations,
// lane by lane, in the same order).
#pragma once

#include <string_view>

#include "render/deep_frame.h"

namespace orv {

struct DeepKernel {
    const char* name;
    DeepCountsFunction counts;
};

// One pixel after another.
void deep_scalar_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats);
// Four and eight pixels at a time; only where the CPU has the extension.
bool deep_avx2_supported();
void deep_avx2_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats);
bool deep_avx512_supported();
void deep_avx512_counts(const DeepFrame& frame, int y, int first, int n, int32_t* counts, DeepStats& stats);

// The scalar kernel, the straightforward one.
const DeepKernel& deep_scalar_kernel();
// The fastest kernel this CPU runs.
const DeepKernel& deep_fastest_kernel();
// The kernel of that name, or nullptr when this CPU has none.
const DeepKernel* deep_kernel_named(std::string_view name);
// Every kernel this CPU runs, the scalar one first.
int deep_kernel_count();
const DeepKernel& deep_kernel_at(int index);

}  // namespace orv
