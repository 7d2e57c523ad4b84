#include "render/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv {

static_assert(std::numeric_limits<long double>::digits == 64, "the geometry needs the 64-bit significand");

void set_view_geometry(ViewGeometry& view, const GraphParams& params) {
    view.step = static_cast<double>(static_cast<long double>(params.size) / 480.0L);
    view.x_origin =
        static_cast<double>(static_cast<long double>(params.re_center) - static_cast<long double>(view.step) * 320.0L);
    view.c_im =
        static_cast<double>(static_cast<long double>(params.im_center) - static_cast<long double>(view.step) * 240.0L);
}

bool finer_than_doubles(const ViewGeometry& view) {
    // The corners hold the largest coordinates of the view.
    const double corners[] = {view.x_origin, view.x_origin + 639.0 * view.step, view.c_im,
                              view.c_im + 479.0 * view.step};
    double largest = 0.0;
    for (double corner : corners) largest = std::max(largest, std::fabs(corner));
    if (!std::isfinite(largest) || !std::isfinite(view.step)) return false;
    const double last_place = std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return !(std::fabs(view.step) >= 256.0 * last_place);
}

PlanePoint pixel_point(const GraphParams& params, int x, int y) {
    const long double step = static_cast<double>(static_cast<long double>(params.size) / 480.0L);
    PlanePoint point;
    point.re =
        static_cast<double>(static_cast<long double>(params.re_center) + static_cast<long double>(x - 320) * step);
    point.im =
        static_cast<double>(static_cast<long double>(params.im_center) + static_cast<long double>(239 - y) * step);
    return point;
}

}  // namespace orv
