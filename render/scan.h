// The raster scan: computes the picture from start_row up to row 0, plots
// every pixel as its colour index (iteration count / scaling), appends each
// finished row to the raster file, counts it in rows_done, keeps the record
// on disk up to date and reads the waiting keys once per row. Esc as the
// last key read after a row stops the scan there; so does an interrupt or a
// row that cannot be stored.
#pragma once

#include "render/kernels.h"

namespace orv {

struct Run;

// How renders are computed; none of it changes a picture.
struct RenderSettings {
    int threads = 0;                    // computing threads; 0: the CPUs this process may use
    const RowKernel* kernel = nullptr;  // nullptr: the fastest kernel of this CPU
};

// Returns false when the scan stopped because a row or the record could not
// be written (the message is already on the console).
bool scan_rows(Run& run);

// Renders the rows still missing from the graph whose two files are open
// and positioned: stores the record as it stands (so the files can be
// resumed from the first moment), runs the scan, and closes both files.
void render_missing_rows(Run& run);

}  // namespace orv
