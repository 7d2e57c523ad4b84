#include "render/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/escape.h"

namespace orv {

static_assert(std::numeric_limits<long double>::digits == 64, "the geometry needs the 64-bit significand");

RasterGeometry raster_geometry(const GraphParams& params, int scale) {
    // 480 scale, 320 scale and 240 scale are whole numbers well inside the
    // significand: exact in extended precision.
    const auto factor = static_cast<long double>(scale);
    RasterGeometry raster;
    raster.columns = raster_columns * scale;
    raster.rows = raster_rows * scale;
    raster.step = static_cast<double>(static_cast<long double>(params.size) / (raster_rows * factor));
    const auto step = static_cast<long double>(raster.step);
    raster.x_origin =
        static_cast<double>(static_cast<long double>(params.re_center) - step * (centre_column_offset * factor));
    raster.bottom_c_im =
        static_cast<double>(static_cast<long double>(params.im_center) - step * (centre_row_offset * factor));
    return raster;
}

void set_view_geometry(ViewGeometry& view, const GraphParams& params) {
    const RasterGeometry raster = raster_geometry(params, 1);
    view.step = raster.step;
    view.x_origin = raster.x_origin;
    view.c_im = raster.bottom_c_im;
}

std::vector<double> row_imaginary_parts(const RasterGeometry& raster) {
    std::vector<double> c_im(static_cast<size_t>(raster.rows));
    double value = raster.bottom_c_im;
    for (double& row : c_im) {
        row = value;
        value = extended_add(value, raster.step);
    }
    return c_im;
}

namespace {
bool finer_than_doubles(double x_origin, double bottom_c_im, double step, int columns, int rows) {
    // The corners hold the largest coordinates of the view.
    const double corners[] = {x_origin, x_origin + (columns - 1) * step, bottom_c_im, bottom_c_im + (rows - 1) * step};
    double largest = 0.0;
    for (double corner : corners) largest = std::max(largest, std::fabs(corner));
    if (!std::isfinite(largest) || !std::isfinite(step)) return false;
    const double last_place = std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return !(std::fabs(step) >= 256.0 * last_place);
}
}  // namespace

bool finer_than_doubles(const ViewGeometry& view) {
    return finer_than_doubles(view.x_origin, view.c_im, view.step, raster_columns, raster_rows);
}

bool finer_than_doubles(const RasterGeometry& raster) {
    return finer_than_doubles(raster.x_origin, raster.bottom_c_im, raster.step, raster.columns, raster.rows);
}

PlanePoint pixel_point(const GraphParams& params, int x, int y) {
    const long double step = static_cast<double>(static_cast<long double>(params.size) / raster_rows);
    // Row y lies bottom_row - y steps above the bottom row, and the bottom
    // row centre_row_offset steps below the centre.
    const int steps_up = bottom_row - y - centre_row_offset;
    PlanePoint point;
    point.re = static_cast<double>(static_cast<long double>(params.re_center) +
                                   static_cast<long double>(x - centre_column_offset) * step);
    point.im =
        static_cast<double>(static_cast<long double>(params.im_center) + static_cast<long double>(steps_up) * step);
    return point;
}

}  // namespace orv
