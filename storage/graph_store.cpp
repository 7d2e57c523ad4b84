#include "storage/graph_store.h"

#include <sys/stat.h>

namespace orv {

bool store_record(BinaryFile& prm_stream, const GraphParams& params, const ReportProblem& report) {
    RecordBytes bytes = encode_record(params);
    bool ok = prm_stream.write_at(0, bytes.data(), bytes.size());
    if (ok && prm_stream.size() > static_cast<long>(record_size))
        ok = prm_stream.truncate(static_cast<long>(record_size));
    if (!ok) report("Could not write " + prm_stream.name() + ": " + prm_stream.error() + ".");
    return ok;
}

void close_graph_files(GraphFiles& files, const ReportProblem& report) {
    for (BinaryFile* file : {&files.prm_stream, &files.grf_stream}) {
        if (!file->is_open()) continue;
        // A failed sync shows again as a failed close, which is reported.
        (void)file->sync();
        if (!file->close()) report("Could not close " + file->name() + ": " + file->error() + ".");
    }
}

bool append_row(BinaryFile& grf_stream, const RowBuffer& row, const ReportProblem& report) {
    long before = grf_stream.tell();
    if (grf_stream.write(row.data(), row.size())) return true;
    std::string reason = grf_stream.error();
    // Take back a partly written row so the raster holds whole rows only.
    // Should even that fail, resuming reads only the rows the record counts.
    if (before >= 0) {
        (void)grf_stream.truncate(before);
        (void)grf_stream.seek(before);
    }
    report("Could not write " + grf_stream.name() + ": " + reason + "; the render stopped.");
    return false;
}

std::optional<std::string> removed_graph_file(GraphFiles& files) {
    for (BinaryFile* file : {&files.grf_stream, &files.prm_stream})
        if (file->removed()) return file->name() + " was removed";
    struct stat directory {};
    if (::stat(".", &directory) != 0 || directory.st_nlink == 0)
        return std::string("the graph's directory was removed");
    return std::nullopt;
}

bool take_back_row(BinaryFile& grf_stream) {
    long end = grf_stream.tell();
    if (end < static_cast<long>(row_bytes)) return false;
    long before = end - static_cast<long>(row_bytes);
    return grf_stream.truncate(before) && grf_stream.seek(before);
}

}  // namespace orv
