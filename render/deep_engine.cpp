/*
 * Computes the iteration counts of a view's pixels in up to three stages. prepare() first builds
 * the reference orbit, the skip table over it and the frame of scales and pointers that the
 * kernels read. compute() then lets a kernel fill a run of counts, repeats the pixels marked
 * deep_flagged with deep_careful_count, and sends those still flagged to direct_count, which
 * iterates the exact point in MPFR.
 */
#include "render/deep_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "render/deep_direct.h"
#include "render/deep_reference.h"
#include "storage/raster.h"

namespace orv {

namespace {

const std::vector<DeepKernel>& kernels() {
    // Built once, on first use, and not changed afterwards, so references and pointers to its
    // entries stay valid. The order matters: front() and back() below take the first kernel as the
    // scalar one and the last as the fastest.
    static const std::vector<DeepKernel> table = [] {
        std::vector<DeepKernel> list{{"scalar", deep_scalar_counts}};
        if (deep_avx2_supported()) list.push_back({"avx2", deep_avx2_counts});
        if (deep_avx512_supported()) list.push_back({"avx512", deep_avx512_counts});
        return list;
    }();
    return table;
}

}  // namespace

const DeepKernel& deep_scalar_kernel() { return kernels().front(); }
const DeepKernel& deep_fastest_kernel() { return kernels().back(); }
int deep_kernel_count() { return static_cast<int>(kernels().size()); }
const DeepKernel& deep_kernel_at(int index) { return kernels()[static_cast<size_t>(index)]; }

const DeepKernel* deep_kernel_named(std::string_view name) {
    // A kernel this processor does not support is not in the table, so its name gives nullptr like
    // an unknown one.
    for (const DeepKernel& kernel : kernels())
        if (name == kernel.name) return &kernel;
    return nullptr;
}

// frame points into the vectors of reference, so the two live together on the heap, where moving
// the unique_ptr leaves them in place.
struct DeepEngine::Parts {
    DeepView view;
    int scale = 1;
    ExactNumber re, im, step;
    DeepReference reference;
    DeepFrame frame;
    long direct_precision = 0;
};

DeepEngine::DeepEngine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
DeepEngine::~DeepEngine() = default;

namespace {

// The scales of the deltas and the reference's precision: S = 2^s with
// s = floor(log2 step).
void set_scales(DeepFrame& frame, const ExactNumber& step, int scale) {
    // Dividing by 2^s brings the step into [1, 2) however deep the view is: a step of 3/512 has s
    // = -8 and pixel_step 1.5.
    const long s = step.binary_exponent();
    frame.scale = std::ldexp(1.0, static_cast<int>(s));
    frame.inverse_scale = std::ldexp(1.0, static_cast<int>(-s));
    const ExactNumber pixel_step = step.scaled_by_power_of_two(-s);
    frame.pixel_step = pixel_step.to_double();
    // What the double could not hold of the scaled step: 0 for 1.5, but not for a step of 1/480,
    // which scales to 16/15.
    frame.pixel_step_rest = (pixel_step - ExactNumber::from_double(frame.pixel_step)).to_double();
    frame.centre_column = centre_column_offset * scale;
    frame.centre_row = centre_row_offset * scale - 1;
}

}  // namespace

std::unique_ptr<DeepEngine> DeepEngine::prepare(const DeepView& view, int scale, std::string& problem,
                                                const std::atomic<bool>* stop, int threads) {
    problem = deep_view_problem(view);
    if (!problem.empty()) return nullptr;
    if (scale < 1 || scale > 16) {
        problem = "the scale must lie from 1 to 16";
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->view = view;
    parts->scale = scale;
    ExactNumber size;
    ExactNumber::parse(view.re, parts->re);
    ExactNumber::parse(view.im, parts->im);
    ExactNumber::parse(view.size, size);
    parts->step = size / ExactNumber(long{raster_rows} * scale);
    DeepFrame& frame = parts->frame;
    set_scales(frame, parts->step, scale);
    frame.limit = view.limit;
    frame.test = view.test;
    const long depth = -parts->step.binary_exponent();
    // A step of 2^-200 gives depth 200 and 296 bits; a step of 1 or more gives no positive depth
    // and so 96 bits.
    const long precision = std::max(0L, depth) + 96;
    parts->direct_precision = precision;
    // |d| of the farthest pixel, (320N, 240N) steps from the centre.
    const double d_max = frame.pixel_step * 400.0 * scale * (1 + 0x1p-40);
    SkipUnits units;
    units.scale = frame.scale;
    units.inverse_scale = frame.inverse_scale;
    // 400 is the hypotenuse of 320 and 240, counted in units of S as pixel_step is; the factor
    // just above 1 keeps rounding from making the bound too small.
    units.d_max = d_max;
    units.test = view.test;
    try {
        DeepReference& reference = parts->reference;
        if (!compute_reference_orbit(parts->re, parts->im, precision, view.limit, units, stop, reference)) {
            problem = "stopped";
            return nullptr;
        }
        build_skip_table(reference, units, std::max(threads, 1));
    } catch (const std::bad_alloc&) {
        problem = "memory ran out for the reference orbit";
        return nullptr;
    }
    const DeepReference& reference = parts->reference;
    // Taken only after the table is built, since a vector that grows would leave earlier pointers
    // dangling.
    frame.orbit = reference.orbit.data();
    frame.last = reference.last;
    frame.table = reference.table.data();
    frame.level_start = reference.level_start.data();
    frame.level_entries = reference.level_entries.data();
    frame.lowest_level = deep_lowest_level;
    frame.levels = reference.levels;
    return std::unique_ptr<DeepEngine>(new DeepEngine(std::move(parts)));
}

const DeepView& DeepEngine::view() const { return parts_->view; }
int DeepEngine::scale() const { return parts_->scale; }
int DeepEngine::columns() const { return raster_columns * parts_->scale; }
int DeepEngine::rows() const { return raster_rows * parts_->scale; }

void DeepEngine::compute(int y, int first, int n, int32_t* counts, const DeepKernel* kernel, DeepStats* stats) const {
    if (kernel == nullptr) kernel = &deep_fastest_kernel();
    DeepStats local;
    kernel->counts(parts_->frame, y, first, n, counts, local);
    for (int i = 0; i < n; ++i) {
        if (counts[i] == deep_flagged) {
            ++local.careful;
            counts[i] = deep_careful_count(parts_->frame, first + i, y);
        }
        // Tests the same count again, as deep_careful_count may give deep_flagged too. With 3
        // pixels flagged by the kernel and 1 still flagged here, careful grows by 3 and flagged by
        // 1.
        if (counts[i] == deep_flagged) {
            ++local.flagged;
            counts[i] = direct_count(first + i, y, parts_->direct_precision);
        }
        // Added after the repeats, so that the mark deep_flagged is not summed as a count.
        local.iterations += counts[i];
    }
    local.pixels += n;
    if (stats != nullptr) *stats += local;
}

void DeepEngine::pixel_point(int x, int y, ExactNumber& re, ExactNumber& im) const {
    const DeepFrame& frame = parts_->frame;
    re = parts_->re + ExactNumber(x - frame.centre_column) * parts_->step;
    // Rows are numbered downwards while the imaginary part grows upwards, hence the reversed
    // difference.
    im = parts_->im + ExactNumber(frame.centre_row - y) * parts_->step;
}

int32_t DeepEngine::direct_count(int x, int y, long precision) const {
    ExactNumber re, im;
    pixel_point(x, y, re, im);
    return deep_direct_count(re, im, parts_->view.limit, parts_->view.test, precision);
}

int64_t DeepEngine::reference_length() const { return parts_->reference.last; }
bool DeepEngine::reference_escaped() const { return parts_->reference.escaped; }
long DeepEngine::reference_precision() const { return parts_->reference.precision; }
long DeepEngine::direct_precision() const { return parts_->direct_precision; }

const DeepFrame& DeepEngine::frame() const { return parts_->frame; }

size_t DeepEngine::memory_bytes() const {
    const DeepReference& reference = parts_->reference;
    // Counts the elements in use, not the vectors' capacity, and leaves out level_start and
    // level_entries.
    return reference.orbit.size() * sizeof(OrbitPoint) + reference.table.size() * sizeof(BlaStep);
}

}  // namespace orv
