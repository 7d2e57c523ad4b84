// The view geometry: how the 640 x 480 raster lies over the complex plane,
// and where the next scan starts. Column x shows the real part
// re_center + (x - 320) * step, row y the imaginary part
// im_center + (239 - y) * step, both reached by repeated addition of step
// from x_origin and from the bottom row's c_im.
#pragma once

#include <cstdint>

#include "storage/graph_params.h"

namespace orv {

// The row a picture starts with: the bottom one.
constexpr int16_t first_row = 479;

struct ViewGeometry {
    int16_t scaling = 0;    // iteration multiplier: a pixel is its count / scaling
    int16_t start_row = 0;  // the screen row the next scan starts at
    double step = 0.0;      // between neighbouring pixels, across and up
    double x_origin = 0.0;  // real part of column 0
    double c_im = 0.0;      // imaginary part of the row the next scan starts with
};

// Sets step = size / 480, x_origin = re_center - 320 step and c_im (of row
// 479) = im_center - 240 step from the record, each expression in extended
// precision and rounded to double once, when it is stored. Scaling and the
// start row are the caller's.
void set_view_geometry(ViewGeometry& view, const GraphParams& params);

// Whether neighbouring columns or rows of the view lie so close together,
// against the size of their coordinates, that doubles barely tell them
// apart: fewer than 2^8 units of the last place between neighbours (or none
// at all). The picture then shows bands where rows or columns share their
// coordinates.
bool finer_than_doubles(const ViewGeometry& view);

// The point of the complex plane that pixel (x, y) shows: re_center +
// (x - 320) step and im_center + (239 - y) step with step = size / 480,
// each evaluated in extended precision and rounded to double once (the scan
// reaches the same values, to within that rounding, by repeated addition).
// Pixels off the screen extend the same grid.
struct PlanePoint {
    double re = 0.0, im = 0.0;
};
PlanePoint pixel_point(const GraphParams& params, int x, int y);

}  // namespace orv
