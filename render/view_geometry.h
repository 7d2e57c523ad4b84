// The view geometry: how the 640 x 480 raster lies over the complex plane,
// and where the next scan starts. Column x shows the real part
// re_center + (x - 320) * step, row y the imaginary part
// im_center + (239 - y) * step, both reached by repeated addition of step
// from x_origin and from the bottom row's c_im. A raster N times finer in
// each direction (640N x 480N, for pictures larger than the screen) follows
// the same rules with N folded in.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/graph_params.h"
#include "storage/raster.h"

namespace orv {

// The row a picture starts with: the bottom one.
constexpr int16_t first_row = bottom_row;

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
// start row are the caller's. The raster of scale 1.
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

// The graph's view on a raster `scale` times finer in each direction.
constexpr int max_raster_scale = 16;

struct RasterGeometry {
    int columns = 0;           // 640 scale
    int rows = 0;              // 480 scale
    double step = 0.0;         // between neighbouring pixels, across and up
    double x_origin = 0.0;     // real part of the left column
    double bottom_c_im = 0.0;  // imaginary part of the bottom row
};

// step = size / (480 scale), x_origin = re_center - step * 320 scale and
// bottom_c_im = im_center - step * 240 scale, each expression in extended
// precision and rounded to double once. scale is 1 to max_raster_scale.
RasterGeometry raster_geometry(const GraphParams& params, int scale);

// The imaginary parts of the raster's rows, the bottom row first: its value,
// then repeated extended additions of step, as a scan from the bottom up
// reaches them.
std::vector<double> row_imaginary_parts(const RasterGeometry& raster);

// finer_than_doubles for the finer raster, whose neighbours lie scale times
// closer than the graph's.
bool finer_than_doubles(const RasterGeometry& raster);

}  // namespace orv
