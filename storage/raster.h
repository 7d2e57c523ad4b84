// The raster: the picture a graph stores, 640 columns by 480 rows of one
// colour index each, named once here for storage, the render, the zoom, run
// control, the palette and the board.
//
// Rows are numbered as on the screen, 0 at the top; a graph is computed and
// stored from the bottom row up, so the raster file holds row 479 first.
// Column x shows the real part re_center + (x - 320) step and row y the
// imaginary part im_center + (239 - y) step: the bottom row lies 240 steps
// below the centre.
//
// The record's progress count, rows_done, follows one rule, written here
// once: 0 while no row is stored, then one more than the rows stored, so
// that it reaches 481 when the top row is stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orv {

constexpr int raster_columns = 640;
constexpr int raster_rows = 480;
// The bottom row: the first one computed and stored.
constexpr int16_t bottom_row = raster_rows - 1;
// How far the view's centre lies from column 0 and from the bottom row, in
// steps: column 0 shows re_center - 320 step, the bottom row im_center - 240 step.
constexpr int centre_column_offset = raster_columns / 2;
constexpr int centre_row_offset = raster_rows / 2;

// One stored row: a byte per column.
constexpr size_t row_bytes = raster_columns;

// rows_done of a graph whose every row is stored.
constexpr int16_t rows_done_complete = raster_rows + 1;

// rows_done once rows_stored rows (from the bottom up) are stored.
constexpr int16_t rows_done_for(int rows_stored) {
    return rows_stored == 0 ? int16_t{0} : static_cast<int16_t>(rows_stored + 1);
}

// The rows stored below next_row when the rows are computed from the bottom
// up and next_row is the one to compute next (-1 once the top row is done).
constexpr int rows_below(int next_row) { return bottom_row - next_row; }

// The rows a record's rows_done counts as stored: none for 0 (or for a
// count below 0), 480 for a complete graph or any count past it.
constexpr int rows_counted(int16_t rows_done) { return std::clamp(rows_done - 1, 0, raster_rows); }

// The rows of a raster a resume takes as they are: those the record counts,
// and the bottom row whatever the record counts (a row is stored before the
// record that counts it, so a run cut off between the two leaves the first
// row whole beside a record of 0), as far as the raster holds whole rows.
constexpr int rows_to_take(int16_t rows_done, size_t raster_bytes) {
    const int wanted = std::max(rows_counted(rows_done), 1);
    return static_cast<int>(std::min(static_cast<size_t>(wanted), raster_bytes / row_bytes));
}

}  // namespace orv
