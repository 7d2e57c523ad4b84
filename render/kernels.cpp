/*
 * Builds one table of row kernels on first use, admitting the vector ones only where the CPU
 * supports them, and serves the lookups from it. Position carries meaning: the front is the
 * reference and the back passes for the fastest, with no timing done. The table is const once
 * built, so the references and pointers handed out stay valid while the program runs.
 */
#include "render/kernels.h"

#include <vector>

#include "render/deep_kernels.h"
#include "render/kernel_avx2.h"
#include "render/kernel_avx512.h"
#include "render/kernel_scalar.h"

namespace orv {

namespace {
// The plain loop over the definition, one point after another, without any
// shortcut: what every other kernel is measured against.
void reference_counts(const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test, int16_t* counts) {
    for (int i = 0; i < n; ++i) counts[i] = escape_count(test, c_re[i], c_im, max_iter);
}

// The kernels this CPU can run, slowest first; the reference leads.
const std::vector<RowKernel>& kernels() {
    static const std::vector<RowKernel> table = [] {
        std::vector<RowKernel> list{
            {"reference", reference_counts},
            {"scalar-cycle", scalar_cycle_counts, reference_counts, scalar_cycle_counts_sparing},
        };
        // Each cycle kernel follows its plain twin, which it also names as its unchecked form; a
        // new entry must keep the slowest-first order.
        if (avx2_supported()) {
            list.push_back({"avx2", avx2_counts});
            list.push_back({"avx2-cycle", avx2_cycle_counts, avx2_counts, avx2_cycle_counts_sparing});
        }
        if (avx512_supported()) {
            list.push_back({"avx512", avx512_counts});
            list.push_back({"avx512-cycle", avx512_cycle_counts, avx512_counts, avx512_cycle_counts_sparing});
        }
        return list;
    }();
    return table;
}
}  // namespace

const RowKernel& reference_kernel() { return kernels().front(); }

int kernel_count() { return static_cast<int>(kernels().size()); }

// The index must lie in [0, kernel_count()), as operator[] checks nothing.
const RowKernel& kernel_at(int index) { return kernels()[index]; }

// With AVX2 but no AVX-512 this gives avx2-cycle; with neither, scalar-cycle.
const RowKernel& fastest_kernel() { return kernels().back(); }

const RowKernel* kernel_named(std::string_view name) {
    for (const RowKernel& kernel : kernels())
        if (name == kernel.name) return &kernel;
    return nullptr;
}

std::string kernel_names() {
    std::string names;
    // An empty string marks the first name, which gets no comma.
    for (const RowKernel& kernel : kernels()) names += (names.empty() ? "" : ", ") + std::string(kernel.name);
    names += "; for deep graphs";
    for (int index = 0; index < deep_kernel_count(); ++index)
        names += (index == 0 ? " " : ", ") + std::string(deep_kernel_at(index).name);
    return names;
}

}  // namespace orv
