// The scan of a deep graph: the raster scan of a standard graph (from the
// start row up to row 0, each row plotted, stored and counted in the record
// on disk, the keys read after it, Esc stopping the scan there) with the
// counts of the deep engine and the deep colour rule, deep_colour_index.
// Before the first row the engine computes the reference orbit of the
// view's centre, which takes a while at large limits: meanwhile the board
// stays live and the keys are read, and Esc (or an interrupt) stops the
// scan before its first row. Every row is exact on its own, so a scan
// resumed at any row gives the rows an uninterrupted one gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "board/board.h"
#include "console/console.h"
#include "render/deep_preparation.h"
#include "render/scan.h"
#include "storage/deep_record.h"
#include "storage/graph_store.h"

namespace orv {

// What a deep scan works on. The raster file is open and positioned behind
// the stored rows; the record file (files.prm_stream) is open on the deep
// record, whose rows_done the scan sets after every row. start_row is the
// row the scan begins with (the bottom row for a new graph); the scan does
// not change it.
struct DeepScanRequest {
    Board& board;
    Console& console;
    GraphFiles& files;
    DeepRecord& record;
    int16_t start_row;
    const RenderSettings& settings;
    const std::string& graph_name;  // for the board's caption
    uint8_t& last_key;
    ReportProblem report;
};

// Returns false when the scan stopped because a row or the record could
// not be written or a file was removed (the message is already reported).
// A view the engine cannot render here (its limit beyond this machine's
// memory, say) is reported, and no row is computed.
[[nodiscard]] bool scan_deep_rows(const DeepScanRequest& scan);

// Renders the rows still missing from the deep graph whose files are open:
// stores rows_done as it stands (the rows the raster holds), runs the scan
// and closes both files. Returns false when that first count could not be
// stored: then no row was rendered (and the failure is reported).
[[nodiscard]] bool render_missing_deep_rows(const DeepScanRequest& scan);

}  // namespace orv
