/*
 * Forms a view's coordinate arrays once, then runs a row kernel over them on the calling thread,
 * one call per rendered row, and sums the counts.
 */
#include "bench/view_render.h"

namespace orv::bench {

ViewCoordinates view_coordinates(double centre_re, double centre_im, double size) {
    ViewCoordinates view{};
    double step = static_cast<double>(static_cast<long double>(size) / 480.0L);
    // Half the width, 320 steps, left of the centre: size 3.0 about -0.5 gives a step of 0.00625
    // and starts at -2.5.
    view.c_re[0] = static_cast<double>(static_cast<long double>(centre_re) - 320.0L * step);
    for (int i = 1; i < 640; ++i) view.c_re[i] = extended_add(view.c_re[i - 1], step);
    view.c_im[0] = static_cast<double>(static_cast<long double>(centre_im) - 240.0L * step);
    for (int r = 1; r < 480; ++r) view.c_im[r] = extended_add(view.c_im[r - 1], step);
    return view;
}

long long render_view(const ViewCoordinates& view, RowCountsFunction kernel, int16_t max_iter, EscapeTest test,
                      int row_stride, std::vector<int16_t>* counts) {
    int16_t row[640];
    long long iterations = 0;
    if (counts) counts->clear();
    // Row r keeps its coordinate from the full 480-row table, so a stride skips rows without
    // moving the others.
    for (int r = 0; r < 480; r += row_stride) {
        kernel(view.c_re, 640, view.c_im[r], max_iter, test, row);
        for (int16_t count : row) iterations += count;
        if (counts) counts->insert(counts->end(), row, row + 640);
    }
    return iterations;
}

}  // namespace orv::bench
