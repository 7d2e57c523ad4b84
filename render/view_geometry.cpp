#include "render/view_geometry.h"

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

}  // namespace orv
