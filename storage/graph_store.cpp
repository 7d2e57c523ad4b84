/*
 * Stores a graph's record and raster rows through streams the caller keeps open, and cuts the
 * raster back when a step fails. Row procedures work at the raster stream's current position, so
 * it must stand right behind the last row between calls.
 */
#include "storage/graph_store.h"

#include <sys/stat.h>

#include <cerrno>

namespace orv {

Result store_record(BinaryFile& prm_stream, const GraphParams& params) {
    if (Result written = update_record(prm_stream, params); !written) return written;
    long size = 0;
    if (Result measured = prm_stream.size(size); !measured) return measured;
    // Only a longer file needs the cut; the write has already extended a shorter one.
    if (size > static_cast<long>(record_size)) return prm_stream.truncate(static_cast<long>(record_size));
    return {};
}

Result update_record(BinaryFile& prm_stream, const GraphParams& params) {
    const RecordBytes bytes = encode_record(params);
    return prm_stream.write_at(0, bytes.data(), bytes.size());
}

Result close_graph_files(GraphFiles& files) {
    Result first;
    for (BinaryFile* file : {&files.prm_stream, &files.grf_stream}) {
        if (!file->is_open()) continue;
        const Result synced = file->sync();
        const Result closed = file->close();
        // When both fail, the sync's failure is the one reported.
        const Result& failed = synced ? closed : synced;
        if (first && !failed) first = failed.with_context(file->name() + ": ");
    }
    return first;
}

Result append_row(BinaryFile& grf_stream, const RowBuffer& row) {
    long before = -1;
    // Taken before the write, because a failed write may have moved the position by part of a row.
    const Result placed = grf_stream.tell(before);
    Result written = grf_stream.write(row.data(), row.size());
    if (written) return written;
    // Take back a partly written row so the raster holds whole rows only.
    // Should even that fail, resuming reads only the rows the record counts.
    if (placed) {
        (void)grf_stream.truncate(before);
        (void)grf_stream.seek(before);
    }
    return written;
}

Result graph_files_present(GraphFiles& files) {
    for (BinaryFile* file : {&files.grf_stream, &files.prm_stream})
        if (file->removed()) return Result::failure(0, file->name() + " was removed");
    // A removed directory that is still in use can answer stat, but with no links left.
    struct stat directory {};
    if (::stat(".", &directory) != 0 || directory.st_nlink == 0)
        return Result::failure(0, "the graph's directory was removed");
    return {};
}

Result RemovalWatch::after_row(GraphFiles& files) {
    // Skips the look only while both limits hold: rows 4 ms apart are looked at after the third
    // (12 ms), very fast ones after the sixteenth.
    if (++rows_since_look_ < rows_per_look && std::chrono::steady_clock::now() - last_look_ < time_per_look) return {};
    return look(files);
}

Result RemovalWatch::look(GraphFiles& files) {
    rows_since_look_ = 0;
    last_look_ = std::chrono::steady_clock::now();
    return graph_files_present(files);
}

Result take_back_row(BinaryFile& grf_stream) {
    long end = 0;
    if (Result placed = grf_stream.tell(end); !placed) return placed;
    // With less than one row before the position, the cut would fall at a negative offset.
    if (end < static_cast<long>(row_bytes)) return Result::failure(0, "the raster holds no whole row to take back");
    const long before = end - static_cast<long>(row_bytes);
    if (Result cut = grf_stream.truncate(before); !cut) return cut;
    return grf_stream.seek(before);
}

}  // namespace orv
