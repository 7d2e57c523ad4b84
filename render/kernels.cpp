#include "render/kernels.h"

#include <cstdlib>
#include <cstring>

namespace orv {

namespace {
void reference_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    for (int i = 0; i < n; ++i) counts[i] = escape_count(test, c_re[i], c_im, max_iter);
}

const RowKernel kernels[] = {
    {"reference", reference_counts},
};
}  // namespace

const RowKernel& reference_kernel() { return kernels[0]; }

int kernel_count() { return static_cast<int>(sizeof kernels / sizeof kernels[0]); }

const RowKernel& kernel_at(int index) { return kernels[index]; }

const RowKernel& fastest_kernel() {
    if (const char* wanted = std::getenv("ORVANTIS_KERNEL")) {
        for (const RowKernel& kernel : kernels)
            if (std::strcmp(kernel.name, wanted) == 0) return kernel;
    }
    return kernels[kernel_count() - 1];
}

}  // namespace orv
