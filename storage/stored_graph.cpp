/*
 * Loads a graph record first, raster second, because the record's rows_done and the raster's size
 * together decide how many rows are read. A .deep file, when present, decides the kind of record,
 * and a conflicting .prm beside it ends the load. A failure returns at once and may leave graph
 * partly filled.
 */
#include "storage/stored_graph.h"

#include "storage/binary_file.h"
#include "storage/graph_moves.h"
#include "storage/graph_names.h"

namespace orv {

Result check_record(const uint8_t* /*bytes*/, size_t count) {
    // Every whole record describes a graph: a limit of 0 or below counts
    // every point 1 (scaling 1), and rows_done past 481 counts as complete.
    if (count < record_size)
        return Result::failure(0, "its record is too short (" + std::to_string(count) + " of 28 bytes)");
    return {};
}

namespace {

// Reads the record of the graph's kind into graph.
Result read_record(const std::string& name, StoredGraph& graph) {
    BinaryFile file;
    const std::string prm = graph_file_name(name, extension_parameters);
    const std::string deep = graph_file_name(name, extension_deep);
    if (name_exists(deep)) {
        switch (record_beside_deep(prm)) {
        case BesideDeep::nothing: break;
        case BesideDeep::irregular: return Result::failure(0, prm + ": " + irregular_file_reason(prm));
        case BesideDeep::second_record:
            return Result::failure(0, "graph " + name + " has two records, " + prm + " and " + deep);
        }
        if (Result opened = file.open(deep, "rb"); !opened) return opened.with_context("cannot open " + deep + ": ");
        if (Result read = read_deep_record(file, graph.deep); !read) return read.with_context(deep + ": ");
        graph.format = RecordFormat::deep;
        return {};
    }
    if (Result opened = file.open(prm, "rb"); !opened) return opened.with_context("cannot open " + prm + ": ");
    uint8_t bytes[record_size];
    size_t got = 0;
    // A short file leaves got below 28, so check_record must run before decode_record, which would
    // otherwise see unset bytes.
    if (Result read = file.read(bytes, sizeof bytes, got); !read) return read.with_context("cannot read " + prm + ": ");
    if (Result record = check_record(bytes, got); !record) return record.with_context("graph " + name + ": ");
    // format is not set on this path: graph must come in as standard, as a fresh StoredGraph does.
    graph.params = decode_record(bytes);
    return {};
}

}  // namespace

Result read_stored_graph(const std::string& name, StoredGraph& graph) {
    if (auto problem = graph_name_problem(name)) return Result::failure(0, *problem);
    if (Result read = read_record(name, graph); !read) return read;
    const int16_t rows_done = graph.format == RecordFormat::deep ? graph.deep.rows_done : graph.params.rows_done;
    BinaryFile file;
    const std::string grf = graph_file_name(name, extension_raster);
    if (Result opened = file.open(grf, "rb"); !opened) return opened.with_context("cannot open " + grf + ": ");
    long size = 0;
    if (Result measured = file.size(size); !measured) return measured.with_context("cannot read " + grf + ": ");
    graph.rows = rows_to_take(rows_done, static_cast<size_t>(size));
    // The buffer holds whole rows only, so raster bytes past the last counted row are never read.
    graph.raster.assign(static_cast<size_t>(graph.rows) * row_bytes, 0);
    size_t got = 0;
    Result read = file.read(graph.raster.data(), graph.raster.size(), got);
    // Fewer bytes than were measured is a failure here even when read() reports none, so
    // zero-filled rows never pass as stored ones.
    if (read && got != graph.raster.size()) read = Result::failure(0, "it ended early");
    // with_context leaves a success unchanged, so this one return serves both outcomes.
    return read.with_context("cannot read " + grf + ": ");
}

}  // namespace orv
