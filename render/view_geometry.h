// The view geometry: how the 640 x 480 raster lies over the complex plane,
// and where the next scan starts. Column x shows the real part
// re_center + (x - 320) * step, row y the imaginary part
// im_center + (239 - y) * step, both reached by repeated addition of step
// from x_origin and from the bottom row's c_im. A raster N times finer in
// each direction (640N x 480N, for pictures larger than the screen) follows
// the same rules with N folded in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "storage/graph_params.h"
#include "storage/raster.h"

namespace orv {

// The scan draws each stored row on the screen, pixel for pixel.
static_assert(screen_width == raster_columns && screen_height == raster_rows,
              "the screen and a graph's raster are the same size");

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

// What doubles make of a view's grid of columns and rows, as the scan
// reaches them by repeated addition of the step. Each addition rounds to
// the doubles nearest it, the same way every time within a binade, so the
// grid is spaced by the step rounded to whole units of the last place: the
// picture is stretched or squeezed against its view by up to half a unit in
// the units between neighbours (and unevenly where the coordinates cross a
// power of two), and where the step falls under half a unit neighbouring
// pixels share their coordinates and the picture breaks into bands.
struct GridQuality {
    double ulps = 0.0;  // neighbour_distance_ulps
    // The largest share by which the distance between two neighbouring
    // columns or rows differs from the step (0.066 for a grid 6.6% wider).
    double stretch = 0.0;
    // Some neighbouring columns or rows share their coordinate.
    bool bands = false;
    // The picture departs visibly from its view: bands, or a stretch of
    // visible_stretch or more. Never for a size of 0 (one point), whose
    // pixels are meant to coincide.
    bool degraded = false;
};
GridQuality grid_quality(const ViewGeometry& view);

// From this stretch on a picture visibly departs from its view: its far
// edge lies 10 pixels and more from where the view puts it, and its shapes
// differ from the exact picture's at a glance. Measured with
// bench/precision_bench.cpp against MPFR renders at the exact pixel points
// of views from 1e-9 to 1e-15 at |c| from 0.36 to 2: a stretch of 1.3% (19
// units between neighbours) looks alike, 3.3% (12 units) and more does
// not. It can only happen below 25 units (half a unit in 25 is 2%). Views
// finer still than a few units are for the deep graphs' exact engine
// (render/deep_*), which takes over from the standard graph there, by ulps.
constexpr double visible_stretch = 0.02;

// What the grid does to the picture, in a sentence: how far it is
// stretched, or that it shows bands; empty for a view that is not degraded.
std::string precision_notice(const GridQuality& quality);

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

// The same for the finer raster, whose neighbours lie scale times closer
// than the graph's.
// How far apart neighbouring pixels lie, in units in the last place of the
// raster's largest coordinate (a corner's): the step against the spacing of
// the doubles the coordinates are held in. 0 for a size of 0; infinite when
// a coordinate or the step is not finite.
double neighbour_distance_ulps(const RasterGeometry& raster);
GridQuality grid_quality(const RasterGeometry& raster);

}  // namespace orv
