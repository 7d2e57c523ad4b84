// DeepEngine: the counts of a deep view's pixels (render/deep_view.h says
// what they are), fast and right.
//
// prepare() computes the reference orbit of the view's centre in MPFR (at
// the bits the depth needs and 96 more) and the table of skips over it;
// afterwards compute() gives the counts of any run of any row, from any
// number of threads at once (the engine is not changed by it). Each pixel
// follows the reference by perturbation, rebasing to the orbit's start
// where it comes closer to 0 than to the reference and where the reference
// ends (so minibrots away from the centre, and a centre that escapes early,
// are handled by the one orbit), and skipping iterations where the linear
// map is within rounding. It carries a bound of its own error; where that
// bound could change an escape test, the pixel is computed again by the
// same method in double-double against the orbit's points to 77 bits, and
// where even that bound could, directly in MPFR (render/deep_direct.h, at
// the reference's precision). The counts depend on the pixel alone: the
// same with every kernel, thread count and order of rows.
//
// Memory: the orbit and its table take deep_bytes_per_iteration bytes per
// iteration of the reference, which ends where the centre escapes or at the
// limit; deep_view_problem() refuses limits above deep_highest_limit()
// (render/deep_view.h), the highest whose orbit fits a quarter of the
// memory, so a parameter prompt can state it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "render/deep_decimal.h"
#include "render/deep_frame.h"
#include "render/deep_kernels.h"
#include "render/deep_view.h"

namespace orv {

class DeepEngine {
public:
    // The view on the raster of `scale` (1 to 16: 640 scale x 480 scale
    // pixels, step = size / (480 scale)). Returns nullptr with the reason in
    // `problem` for a view deep_view_problem() refuses, a scale out of range,
    // memory that runs out, or *stop becoming true on the way (checked
    // often). `threads` build the table.
    static std::unique_ptr<DeepEngine> prepare(const DeepView& view, int scale, std::string& problem,
                                               const std::atomic<bool>* stop = nullptr, int threads = 1);
    ~DeepEngine();
    DeepEngine(const DeepEngine&) = delete;
    DeepEngine& operator=(const DeepEngine&) = delete;

    const DeepView& view() const;
    int scale() const;
    int columns() const;  // 640 scale
    int rows() const;     // 480 scale

    // The counts of row y (0 the top), columns first .. first + n - 1, into
    // counts[0 .. n). kernel nullptr: the fastest. Adds to *stats if given.
    void compute(int y, int first, int n, int32_t* counts, const DeepKernel* kernel = nullptr,
                 DeepStats* stats = nullptr) const;

    // The exact point pixel (x, y) shows.
    void pixel_point(int x, int y, ExactNumber& re, ExactNumber& im) const;
    // The MPFR iteration of pixel (x, y) at `precision` bits.
    int32_t direct_count(int x, int y, long precision) const;

    // Facts for measurements: the reference's length and whether it
    // escaped, the bits of the reference and of the direct computations,
    // the bytes of the orbit and table.
    int64_t reference_length() const;
    bool reference_escaped() const;
    long reference_precision() const;
    long direct_precision() const;
    size_t memory_bytes() const;
    // What the kernels work on, for tests and benchmarks of a kernel alone.
    const DeepFrame& frame() const;

    struct Parts;

private:
    explicit DeepEngine(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace orv
