// Keeping a graph's files consistent while it is rendered: the record on
// disk always describes a graph that can be resumed. The raster row is
// written (and pushed to the operating system) before the record that
// counts it, so after a cut-off run the record never counts a row the
// raster lacks by more than a row being written, and resuming copes with
// both directions.
#pragma once

#include <string>

namespace orv {

struct Run;

// Writes run.params as the whole parameter file (28 bytes at offset 0,
// anything longer cut off). On failure reports it and returns false.
bool store_record(Run& run);

// Pushes what was written of the record and the raster to the storage
// device and closes both files (either may be closed already); a file that
// does not close cleanly is reported.
void close_graph_files(Run& run);

// Appends run.row_buffer to the raster file. On failure the raster is cut
// back to the rows it held before, the failure is reported and false is returned.
bool append_row(Run& run);

// Takes the row appended last back out of the raster, when the record that
// should count it could not be stored: the record on disk still counts the
// rows before it, and the two files agree again. False when the raster could
// not be cut (a resume still copes: it reads only the rows the record counts).
bool take_back_row(Run& run);

}  // namespace orv
