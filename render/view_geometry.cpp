/*
 * Lays the pixel grid over the complex plane and measures how far rounding to double distorts it.
 * raster_geometry derives the step and the origins from the record, and set_view_geometry hands
 * those of scale 1 to a view. row_imaginary_parts and measure_spacing both walk the grid by
 * repeated extended_add, so grid_quality judges the rounded coordinates themselves, and
 * precision_notice puts its verdict into words. pixel_point instead computes a single point
 * straight from the centre.
 */
#include "render/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "render/escape.h"

namespace orv {

// With a long double no wider than double, the expressions below would round at every operation
// instead of once when stored.
static_assert(std::numeric_limits<long double>::digits == 64, "the geometry needs the 64-bit significand");

RasterGeometry raster_geometry(const GraphParams& params, int scale) {
    // 480 scale, 320 scale and 240 scale are whole numbers well inside the
    // significand: exact in extended precision.
    const auto factor = static_cast<long double>(scale);
    RasterGeometry raster;
    raster.columns = raster_columns * scale;
    raster.rows = raster_rows * scale;
    raster.step = static_cast<double>(static_cast<long double>(params.size) / (raster_rows * factor));
    // Widened back from the rounded double, so that the origins fit the step that is added later,
    // not the unrounded quotient.
    const auto step = static_cast<long double>(raster.step);
    // For size 4.8 around -0.5 the step is 0.01 and column 0 lies at -0.5 - 3.2 = -3.7; at scale 2
    // it is 0.005 times 640, the same edge.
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
    // Each sum starts from the rounded one before it; bottom_c_im + i * step could differ in the
    // last place.
    double value = raster.bottom_c_im;
    for (double& row : c_im) {
        row = value;
        value = extended_add(value, raster.step);
    }
    return c_im;
}

double neighbour_distance_ulps(const RasterGeometry& raster) {
    // The corners hold the largest coordinates of the view.
    const double corners[] = {raster.x_origin, raster.x_origin + (raster.columns - 1) * raster.step, raster.bottom_c_im,
                              raster.bottom_c_im + (raster.rows - 1) * raster.step};
    double largest = 0.0;
    for (double corner : corners) largest = std::max(largest, std::fabs(corner));
    if (!std::isfinite(largest) || !std::isfinite(raster.step)) return std::numeric_limits<double>::infinity();
    // The gap to the next double above: for a largest coordinate of 1.5 it is 2^-52, so a step of
    // 2^-50 gives 4 units.
    const double last_place = std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    return std::fabs(raster.step) / last_place;
}

namespace {
// The raster of scale 1 that a view's geometry lays out.
RasterGeometry screen_raster(const ViewGeometry& view) {
    // Takes c_im as the bottom row's, as set_view_geometry leaves it; a view whose c_im has been
    // advanced would be measured from too high up.
    return RasterGeometry{raster_columns, raster_rows, view.step, view.x_origin, view.c_im};
}

// Widens quality by the coordinates from first on, count of them, each the
// one before plus step in extended precision, rounded to double.
void measure_spacing(double first, double step, int count, GridQuality& quality) {
    double value = first;
    for (int i = 1; i < count; ++i) {
        const double next = extended_add(value, step);
        // The distance really covered, as a share of the step, which must not be 0. A step of 12.4
        // units that lands 12 units on gives 0.968, a stretch of about 0.032; one of 0.4 units can
        // land on the same double, which gives share 0 and sets bands.
        const long double share = (static_cast<long double>(next) - value) / step;
        quality.stretch = std::max(quality.stretch, static_cast<double>(std::fabs(share - 1.0L)));
        quality.bands = quality.bands || next == value;
        value = next;
    }
}
}  // namespace

GridQuality grid_quality(const RasterGeometry& raster) {
    GridQuality quality;
    quality.ulps = neighbour_distance_ulps(raster);
    // Leaves stretch and bands at their defaults, so neither case counts as degraded, and keeps a
    // step of 0 out of the division in measure_spacing.
    if (raster.step == 0.0 || !std::isfinite(quality.ulps)) return quality;
    measure_spacing(raster.x_origin, raster.step, raster.columns, quality);
    measure_spacing(raster.bottom_c_im, raster.step, raster.rows, quality);
    quality.degraded = quality.bands || quality.stretch >= visible_stretch;
    return quality;
}

GridQuality grid_quality(const ViewGeometry& view) { return grid_quality(screen_raster(view)); }

std::string precision_notice(const GridQuality& quality) {
    if (!quality.degraded) return {};
    // Asked first, because a shared coordinate also makes the stretch at least 1, which would read
    // as 100% or more below.
    if (quality.bands)
        return "This view is finer than double precision resolves: neighbouring pixels share their coordinates, so "
               "the picture shows bands.";
    char share[32];
    (void)std::snprintf(share, sizeof share, "%.1f%%", 100.0 * quality.stretch);
    return std::string("This view is finer than double precision resolves cleanly: the picture is stretched or "
                       "squeezed against its view by up to ") +
           share + ".";
}

PlanePoint pixel_point(const GraphParams& params, int x, int y) {
    // Rounded to double before use, so that this is the very step raster_geometry stores for scale
    // 1. With it, y = 479 lies 240 steps below the centre, y = 239 on it and y = 0 239 steps
    // above.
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
