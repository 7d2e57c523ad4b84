// Rendering a whole 640 x 480 view with one row kernel, on the calling
// thread, the way the raster scan forms its coordinates: the columns' real
// parts run from x_origin by repeated extended addition of the step, the
// rows' imaginary parts from the bottom row's value the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "render/escape.h"
#include "render/kernels.h"

namespace orv::bench {

struct ViewSpec {
    const char* name;
    double centre_re, centre_im, size;
    int16_t max_iter;
};

struct ViewCoordinates {
    double c_re[640];
    double c_im[480];  // c_im[0] is the bottom row, the first one rendered
};

ViewCoordinates view_coordinates(double centre_re, double centre_im, double size);

// Renders every row_stride-th row from the bottom (1: all 480) with the
// kernel into counts (640 per rendered row, may be null) and returns the sum
// of the counts, which is the number of iterations the definition takes.
long long render_view(const ViewCoordinates& view, RowCountsFunction kernel, int16_t max_iter, EscapeTest test,
                      int row_stride = 1, std::vector<int16_t>* counts = nullptr);

}  // namespace orv::bench
