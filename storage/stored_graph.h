// Reading a stored graph as a whole, for tools that show it without the
// board: the record, checked, and the whole raster rows it counts.
#pragma once

#include <string>
#include <vector>

#include "storage/deep_record.h"
#include "storage/graph_opening.h"
#include "storage/graph_params.h"
#include "storage/result.h"

namespace orv {

struct StoredGraph {
    RecordFormat format = RecordFormat::standard;
    GraphParams params;           // a standard graph's record
    DeepRecord deep;              // a deep graph's
    int rows = 0;                 // whole rows stored, from the bottom row upward
    std::vector<uint8_t> raster;  // rows * row_bytes
};

// Fails, saying why, when a record cannot describe a graph (it is shorter
// than 28 bytes): any whole record can be resumed. A limit of 0 or below
// gives scaling 1 and counts every point 1; rows_done above 481 counts as
// a complete graph.
Result check_record(const uint8_t* bytes, size_t count);

// Reads "<name>.prm" (or, for a deep graph, "<name>.deep") and
// "<name>.grf". Fails with a message in words when the graph is missing or
// damaged, or has both kinds of record.
Result read_stored_graph(const std::string& name, StoredGraph& graph);

}  // namespace orv
