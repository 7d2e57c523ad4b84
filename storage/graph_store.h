// Keeping a graph's files consistent while it is rendered: the record on
// disk always describes a graph that can be resumed. The raster row is
// written (and pushed to the operating system) before the record that
// counts it, so after a cut-off run the raster holds at most the row then
// being written beyond the rows the record counts; resuming copes with that
// and with a raster that holds fewer rows than its record counts.
//
// Every procedure returns its Result; the caller (the scan, run control,
// the zoom commit) puts it into words for the user.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "storage/binary_file.h"
#include "storage/graph_params.h"
#include "storage/result.h"

namespace orv {

// One row of the raster as it is stored: the colour index of each column.
using RowBuffer = std::array<uint8_t, row_bytes>;

// The two files of the graph being rendered (its record and its raster, or
// the zoom's work files) and the row the scan fills before it is stored.
struct GraphFiles {
    BinaryFile prm_stream;
    BinaryFile grf_stream;
    RowBuffer row_buffer{};
};

// Writes params as the whole parameter file (28 bytes at offset 0,
// anything longer cut off).
Result store_record(BinaryFile& prm_stream, const GraphParams& params);

// Writes params over the record of a parameter file that holds the record
// alone, as store_record leaves it: one write, for the record kept up to
// date after every row (the file is locked for the run, so nothing makes it
// longer meanwhile).
Result update_record(BinaryFile& prm_stream, const GraphParams& params);

// Pushes what was written of the record and the raster to the storage
// device and closes both files (either may be closed already). Both are
// closed whatever happens; the first failure, of a sync or a close, is
// returned, its reason beginning with the file's name ("spiral.grf: ...").
Result close_graph_files(GraphFiles& files);

// Appends the row to the raster file: one write. On failure the raster is
// cut back to the rows it held before, and the result is the write's
// failure.
Result append_row(BinaryFile& grf_stream, const RowBuffer& row);

// Fails, saying what went ("spiral.grf was removed", "the graph's
// directory was removed"), when a file of the graph or the directory
// holding it has been removed while the graph is written.
Result graph_files_present(GraphFiles& files);

// Looks whether the graph's files are still there (graph_files_present)
// while rows are stored, not after every row: the look costs three system
// calls where storing a row costs two. It looks after every rows_per_look
// rows, and sooner when time_per_look has passed since the last look, so a
// removal is found within a few rows however fast or slow they come.
class RemovalWatch {
public:
    static constexpr int rows_per_look = 16;
    static constexpr std::chrono::milliseconds time_per_look{10};

    // After each row stored: the look's outcome when it is time for one,
    // success otherwise.
    Result after_row(GraphFiles& files);
    // Looks at once (at the end of a scan, so that no removal in its last
    // rows goes unsaid).
    Result look(GraphFiles& files);

private:
    int rows_since_look_ = 0;
    std::chrono::steady_clock::time_point last_look_ = std::chrono::steady_clock::now();
};

// Takes the row appended last back out of the raster, when the record that
// should count it could not be stored: the record on disk still counts the
// rows before it, and the two files agree again. A failure leaves the row
// (a resume still copes: it reads only the rows the record counts).
Result take_back_row(BinaryFile& grf_stream);

}  // namespace orv
