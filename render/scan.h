// The raster scan: computes the picture from the start row up to row 0,
// plots every pixel as its colour index (iteration count / scaling),
// appends each finished row to the raster file, counts it in rows_done,
// keeps the record on disk up to date and reads the waiting keys once per
// row. Esc as the last key read after a row stops the scan there; so does
// an interrupt, a row that cannot be stored, or a graph file (or the
// directory) removed while the scan writes it. While it runs, the console's
// help rows say that Esc stops it.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"
#include "console/console.h"
#include "render/deep_kernels.h"
#include "render/escape.h"
#include "render/kernels.h"
#include "render/view_geometry.h"
#include "storage/graph_store.h"

namespace orv {

// How renders are computed; none of it changes a picture.
struct RenderSettings {
    int threads = 0;                          // computing threads; 0: the CPUs this process may use
    const RowKernel* kernel = nullptr;        // nullptr: the fastest kernel of this CPU
    const DeepKernel* deep_kernel = nullptr;  // for deep graphs; nullptr: the fastest
};

// What a scan works on. The raster file is open and positioned behind the
// stored rows; the record file is open and holds the record alone (as
// store_record leaves it). The view's start row and c_im say where the scan
// begins. The scan advances c_im, sets rows_done after every row and leaves
// the last key it read in last_key (key_none when none came during the last
// row).
struct ScanRequest {
    Board& board;
    Console& console;
    GraphFiles& files;
    GraphParams& params;
    ViewGeometry& view;
    EscapeTest test;
    const RenderSettings& settings;
    const std::string& graph_name;  // for the board's caption
    uint8_t& last_key;
    // Where the scan's failures go, in words.
    ReportProblem report;
};

// Says precision_notice on rows 19 and 20 of the console, before a render;
// the render still runs.
void announce_precision(Console& console, const ViewGeometry& view);

// Returns false when the scan stopped because a row or the record could not
// be written or a file was removed (the message is already reported).
[[nodiscard]] bool scan_rows(const ScanRequest& scan);

// Renders the rows still missing from the graph whose two files are open
// and positioned: stores the record as it stands (so the files can be
// resumed from the first moment), runs the scan, and closes both files.
// Returns false when that first record could not be stored: then no row was
// rendered (and the failure is reported).
[[nodiscard]] bool render_missing_rows(const ScanRequest& scan);

}  // namespace orv
