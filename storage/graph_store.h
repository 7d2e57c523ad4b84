// Keeping a graph's files consistent while it is rendered: the record on
// disk always describes a graph that can be resumed. The raster row is
// written (and pushed to the operating system) before the record that
// counts it, so after a cut-off run the record never counts a row the
// raster lacks by more than a row being written, and resuming copes with
// both directions.
//
// Every procedure reports a failure in one line through the ReportProblem
// it is given (the run shows it and keeps it for the summary) and says by
// its result whether it worked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "storage/binary_file.h"
#include "storage/graph_params.h"

namespace orv {

// One row of the raster as it is stored: the colour index of each column.
using RowBuffer = std::array<uint8_t, row_bytes>;

// How a storage procedure tells the user about a problem, in one line.
using ReportProblem = std::function<void(const std::string& message)>;

// The two files of the graph being rendered (its record and its raster, or
// the zoom's work files) and the row the scan fills before it is stored.
struct GraphFiles {
    BinaryFile prm_stream;
    BinaryFile grf_stream;
    RowBuffer row_buffer{};
};

// Writes params as the whole parameter file (28 bytes at offset 0,
// anything longer cut off).
[[nodiscard]] bool store_record(BinaryFile& prm_stream, const GraphParams& params, const ReportProblem& report);

// Pushes what was written of the record and the raster to the storage
// device and closes both files (either may be closed already); a file that
// does not close cleanly is reported.
void close_graph_files(GraphFiles& files, const ReportProblem& report);

// Appends the row to the raster file. On failure the raster is cut back to
// the rows it held before and the render is said to have stopped.
[[nodiscard]] bool append_row(BinaryFile& grf_stream, const RowBuffer& row, const ReportProblem& report);

// When a file of the graph (or the directory holding it) has been removed
// while the graph is written, a line that says so; nothing while all is there.
std::optional<std::string> removed_graph_file(GraphFiles& files);

// Takes the row appended last back out of the raster, when the record that
// should count it could not be stored: the record on disk still counts the
// rows before it, and the two files agree again. False when the raster could
// not be cut (a resume still copes: it reads only the rows the record counts).
[[nodiscard]] bool take_back_row(BinaryFile& grf_stream);

}  // namespace orv
