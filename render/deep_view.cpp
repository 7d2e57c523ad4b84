/*
 * Validates deep views, decides whether a view is deep, works out zoomed views and colours counts.
 * Text and double inputs are both turned into ExactNumber and meet in one shared routine, deep()
 * or zoom_exact(), so the overloads follow the same arithmetic. Decisions and zooms are made on
 * exact values, and rounding comes in only when a zoom result is written out. The iteration limit
 * is the exception: it rests on a memory estimate made once per process.
 */
#include "render/deep_view.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "render/deep_decimal.h"
#include "render/deep_frame.h"
#include "storage/raster.h"

namespace orv {

const char* const deep_smallest_size = "1e-300";
const char* const deep_largest_value = "1e6";

namespace {

// The memory this process may use: the machine's, or less where a control
// group or an address-space limit holds it to less.
double usable_memory() {
    double bytes = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    std::ifstream group("/sys/fs/cgroup/memory.max");
    double held = 0;
    // An unlimited group holds the word max here, which fails to read as a number; like a missing
    // file, that leaves the bound as it was.
    if (group >> held && held > 0) bytes = std::min(bytes, held);
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min(bytes, static_cast<double>(limit.rlim_cur));
    return bytes;
}

}  // namespace

int32_t deep_highest_limit() {
    // Worked out on the first call and kept, so later changes to the memory limits do not show.
    static const int32_t highest = [] {
        const double iterations = usable_memory() / 4 / static_cast<double>(deep_bytes_per_iteration) - 2;
        if (!(iterations >= 1)) return int32_t{1};
        // The cap comes before the cast, because converting a double beyond int32_t's range is
        // undefined.
        return static_cast<int32_t>(std::min<double>(iterations, deep_limit_most));
    }();
    return highest;
}

namespace {

ExactNumber constant(const char* text) {
    ExactNumber value;
    ExactNumber::parse(text, value);
    return value;
}

std::string part_problem(const std::string& text, const char* what, ExactNumber& value) {
    if (!ExactNumber::parse(text, value)) return std::string(what) + " is not a decimal number";
    if (!(value.magnitude() < constant(deep_largest_value)))
        return std::string(what) + " must lie between -" + deep_largest_value + " and " + deep_largest_value;
    return {};
}

// The deep test on exact values (size above 0).
bool deep(const ExactNumber& re, const ExactNumber& im, const ExactNumber& size) {
    // 320 / 480 = 2/3 and 240 / 480 = 1/2 of the size.
    const ExactNumber across = re.magnitude() + size * ExactNumber(centre_column_offset, raster_rows);
    const ExactNumber up = im.magnitude() + size * ExactNumber(centre_row_offset, raster_rows);
    // With size above 0 this is above 0 too, so it has a binary exponent even for a centre of 0.
    const ExactNumber coarser = across < up ? up : across;
    // A double's unit in the last place at M in [2^e, 2^(e+1)) is 2^(e-52),
    // 2^-1074 below the normal range; step < 4 ulp is size < 480 * 4 ulp.
    long exponent = coarser.binary_exponent();
    // At the clamp the spacing is 2^(-1022 - 52) = 2^-1074, that of the subnormal doubles.
    if (exponent < -1022) exponent = -1022;
    // Subtracting 50 instead of 52 multiplies the ulp by 4. With M in [1, 2) the exponent is 0 and
    // the bound is 480 * 2^-50, about 4.26e-13; a size equal to the bound is not deep.
    const ExactNumber bound = ExactNumber(raster_rows).scaled_by_power_of_two(exponent - 50);
    return size < bound;
}

}  // namespace

std::string deep_view_problem(const DeepView& view) {
    ExactNumber re, im, size;
    std::string problem = part_problem(view.re, "the real part of the centre", re);
    if (problem.empty()) problem = part_problem(view.im, "the imaginary part of the centre", im);
    if (problem.empty()) problem = part_problem(view.size, "the size", size);
    if (!problem.empty()) return problem;
    if (size.sign() <= 0) return "the size must be above 0";
    if (size < constant(deep_smallest_size))
        return std::string("the size must be at least ") + deep_smallest_size + ", the finest view rendered";
    const int32_t highest = deep_highest_limit();
    if (view.limit < 1 || view.limit > highest) {
        std::string reason = "the iteration limit must lie from 1 to " + std::to_string(highest);
        if (highest < deep_limit_most) reason += " (the memory of this machine)";
        return reason;
    }
    return {};
}

std::optional<bool> is_deep_view(std::string_view re, std::string_view im, std::string_view size) {
    ExactNumber exact_re, exact_im, exact_size;
    // Beyond parsing, only the sign of the size is checked; the ranges of deep_view_problem are
    // not applied here.
    if (!ExactNumber::parse(re, exact_re) || !ExactNumber::parse(im, exact_im) ||
        !ExactNumber::parse(size, exact_size) || exact_size.sign() <= 0)
        return std::nullopt;
    return deep(exact_re, exact_im, exact_size);
}

bool is_deep_view(double re, double im, double size) {
    // Unfit values give false here, where the text overload gives an empty result.
    if (!std::isfinite(re) || !std::isfinite(im) || !std::isfinite(size) || !(size > 0.0)) return false;
    return deep(ExactNumber::from_double(re), ExactNumber::from_double(im), ExactNumber::from_double(size));
}

namespace {

std::optional<DeepZoom> zoom_exact(const ExactNumber& re, const ExactNumber& im, const ExactNumber& size, DeepBox box) {
    if (size.sign() <= 0 || box.height <= 0) return std::nullopt;
    // A box at x = 100 with width 51 has cx = 100 + 25 = 125, which is 195 steps left of the
    // centre.
    const long cx = box.x + box.width / 2;
    const long cy = box.y + box.height / 2;
    const ExactNumber rows(raster_rows);
    const ExactNumber step = size / rows;
    const ExactNumber new_re = re + ExactNumber(cx - centre_column_offset) * step;
    // Rows count downward while the imaginary part grows upward, so cy is subtracted.
    const ExactNumber new_im = im + ExactNumber(centre_row_offset - cy) * step;
    const ExactNumber new_size = ExactNumber(box.height) * size / rows;
    // Where a value has no decimal that ends: 24 digits below the new step.
    const long place = (new_size / rows).decimal_exponent() - 24;
    DeepZoom zoom;
    auto write = [&](const ExactNumber& value, std::string& text) {
        // 480 has a factor 3, so a size of 1 gives the step 1/480, whose decimal never ends, while
        // a size of 3 gives 1/160 = 0.00625. One rounded value clears exact for the whole zoom.
        if (value.terminates()) {
            text = value.decimal();
        } else {
            text = value.decimal_rounded(place);
            zoom.exact = false;
        }
    };
    write(new_re, zoom.re);
    write(new_im, zoom.im);
    write(new_size, zoom.size);
    return zoom;
}

}  // namespace

std::optional<DeepZoom> deep_zoom(std::string_view re, std::string_view im, std::string_view size, DeepBox box) {
    ExactNumber exact_re, exact_im, exact_size;
    if (!ExactNumber::parse(re, exact_re) || !ExactNumber::parse(im, exact_im) || !ExactNumber::parse(size, exact_size))
        return std::nullopt;
    return zoom_exact(exact_re, exact_im, exact_size, box);
}

std::optional<DeepZoom> deep_zoom(double re, double im, double size, DeepBox box) {
    if (!std::isfinite(re) || !std::isfinite(im) || !std::isfinite(size)) return std::nullopt;
    return zoom_exact(ExactNumber::from_double(re), ExactNumber::from_double(im), ExactNumber::from_double(size), box);
}

uint8_t deep_colour_index(int32_t count, int32_t limit) {
    if (count >= limit) return 250;
    if (count < 1) return 1;
    // Counts 1 to 249 map to themselves and 250 wraps to 1, so index 250 stays reserved for points
    // at the limit.
    return static_cast<uint8_t>(1 + (count - 1) % 249);
}

}  // namespace orv
