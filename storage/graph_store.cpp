#include "storage/graph_store.h"

#include "app/run.h"

namespace orv {

bool store_record(Run& run) {
    RecordBytes bytes = encode_record(run.params);
    BinaryFile& file = run.prm_stream;
    bool ok = file.write_at(0, bytes.data(), bytes.size());
    if (ok && file.size() > static_cast<long>(record_size)) ok = file.truncate(static_cast<long>(record_size));
    if (!ok) report_problem(run, "Could not write " + file.name() + ": " + file.error() + ".");
    return ok;
}

void close_graph_files(Run& run) {
    for (BinaryFile* file : {&run.prm_stream, &run.grf_stream}) {
        if (!file->is_open()) continue;
        file->sync();
        if (!file->close()) report_problem(run, "Could not close " + file->name() + ": " + file->error() + ".");
    }
}

bool append_row(Run& run) {
    BinaryFile& file = run.grf_stream;
    long before = file.tell();
    if (file.write(run.row_buffer.data(), run.row_buffer.size())) return true;
    std::string reason = file.error();
    // Take back a partly written row so the raster holds whole rows only.
    if (before >= 0) {
        file.truncate(before);
        file.seek(before);
    }
    report_problem(run, "Could not write " + file.name() + ": " + reason + "; the render stopped.");
    return false;
}

bool take_back_row(Run& run) {
    BinaryFile& file = run.grf_stream;
    long end = file.tell();
    if (end < static_cast<long>(row_bytes)) return false;
    long before = end - static_cast<long>(row_bytes);
    return file.truncate(before) && file.seek(before);
}

}  // namespace orv
