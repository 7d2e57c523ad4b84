#include "storage/stored_graph.h"

#include "storage/binary_file.h"
#include "storage/graph_names.h"

namespace orv {

std::optional<std::string> record_problem(const uint8_t* /*bytes*/, size_t count) {
    // Every whole record describes a graph: a limit of 0 or below counts
    // every point 1 (scaling 1), and rows_done past 481 counts as complete.
    if (count < record_size) return "its record is too short (" + std::to_string(count) + " of 28 bytes)";
    return std::nullopt;
}

std::optional<std::string> read_stored_graph(const std::string& name, StoredGraph& graph) {
    if (auto problem = graph_name_problem(name)) return *problem;
    BinaryFile file;
    std::string prm = graph_file_name(name, extension_parameters);
    if (!file.open(prm, "rb")) return "cannot open " + prm + ": " + file.error();
    uint8_t bytes[record_size];
    size_t got = file.read(bytes, sizeof bytes);
    if (auto problem = record_problem(bytes, got)) return "graph " + name + ": " + *problem;
    graph.params = decode_record(bytes);

    std::string grf = graph_file_name(name, extension_raster);
    if (!file.open(grf, "rb")) return "cannot open " + grf + ": " + file.error();
    long size = file.size();
    graph.rows = rows_to_take(graph.params.rows_done, size > 0 ? static_cast<size_t>(size) : 0);
    graph.raster.assign(static_cast<size_t>(graph.rows) * row_bytes, 0);
    if (file.read(graph.raster.data(), graph.raster.size()) != graph.raster.size())
        return "cannot read " + grf + ": " + file.error();
    return std::nullopt;
}

}  // namespace orv
