#include "storage/graph_opening.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "storage/graph_moves.h"
#include "storage/graph_names.h"
#include "storage/stored_graph.h"

namespace orv {

namespace {

// The rounds of looking for the kind of record before a name whose record
// keeps changing between the two kinds is taken to be in use.
constexpr int kind_attempts = 5;

// The names of a graph's files.
struct GraphFileNames {
    std::string record, deep, raster;
    explicit GraphFileNames(const std::string& graph_name)
        : record(graph_file_name(graph_name, extension_parameters)),
          deep(graph_file_name(graph_name, extension_deep)),
          raster(graph_file_name(graph_name, extension_raster)) {}
};

// Whether an open is settled, or must look at the name again: its record
// changed kind between the look and the lock.
enum class Step { settled, again };

// What stands under the raster's name: nothing, a regular file of some
// size, or something else (irregular says what).
struct RasterOnDisk {
    bool exists = false;
    long size = 0;
    std::string irregular;
};

RasterOnDisk raster_on_disk(const std::string& name) {
    RasterOnDisk raster;
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return raster;
    raster.exists = true;
    if (!S_ISREG(status.st_mode)) raster.irregular = irregular_file_reason(name);
    raster.size = static_cast<long>(status.st_size);
    return raster;
}

void refuse(GraphOpening& opening, Refusal refusal, std::string file = {}, Result reason = {}) {
    opening.state = GraphState::refused;
    opening.refusal = refusal;
    opening.file = std::move(file);
    opening.reason = std::move(reason);
}

// Locks the record, creating it (empty) when it is missing. False, with the
// opening refused, when it cannot be had.
bool lock_record(const GraphFileNames& names, GraphLock& lock, GraphOpening& opening) {
    GraphLock::Attempt attempt = lock.acquire(names.record, true, GraphLock::Purpose::write_or_read);
    switch (attempt.outcome) {
    case GraphLock::Outcome::held: return true;
    case GraphLock::Outcome::in_use: refuse(opening, Refusal::in_use); return false;
    case GraphLock::Outcome::missing:
    case GraphLock::Outcome::refused: break;
    }
    refuse(opening, name_exists(names.record) ? Refusal::cannot_open : Refusal::cannot_create, names.record,
           std::move(attempt.reason));
    return false;
}

// Takes the whole rows the record counts from the raster, as far as they
// can be read, into opening.rows; the raster stands behind them afterwards.
void take_rows(BinaryFile& raster, int16_t rows_done, GraphOpening& opening) {
    long size = 0;
    if (raster.is_open()) (void)raster.size(size);  // a size that cannot be had: no rows
    opening.rows_counted = rows_counted(rows_done);
    const int wanted = rows_to_take(rows_done, size > 0 ? static_cast<size_t>(size) : 0);
    opening.rows.assign(static_cast<size_t>(wanted) * row_bytes, 0);
    size_t got = 0;
    (void)raster.read(opening.rows.data(), opening.rows.size(), got);  // what a failed read gave still counts
    opening.rows.resize(got / row_bytes * row_bytes);                  // a row cut short counts as missing
}

// Cuts the raster to the rows taken and places it behind them, so that
// the next row computed follows them.
Result cut_raster(BinaryFile& raster, const GraphOpening& opening) {
    const auto end = static_cast<long>(opening.rows.size());
    if (Result cut = raster.truncate(end); !cut) return cut;
    return raster.seek(end);
}

// A whole record: the graph's rows are taken, and it goes on where it was
// written and is not complete.
void open_stored(const GraphFileNames& names, const GraphLock& lock, int16_t rows_done, GraphFiles& files,
                 GraphOpening& opening) {
    BinaryFile& raster = files.grf_stream;
    Result writing = lock.write_access();
    std::string unwritable = names.record;
    if (writing) {
        unwritable = names.raster;
        writing = raster.open(names.raster, "rb+");
        if (!writing && writing.error_number() == ENOENT) writing = raster.open(names.raster, "wb+");
    }
    // Read-only, the stored rows can still be shown; when even that fails
    // the raster counts as empty.
    if (!writing) (void)raster.open(names.raster, "rb");
    take_rows(raster, rows_done, opening);
    const bool complete = opening.rows_taken() == raster_rows;
    if (writing && !complete) writing = cut_raster(raster, opening);
    if (!writing) {
        opening.state = GraphState::read_only;
        opening.file = unwritable;
        opening.reason = std::move(writing);
    } else {
        opening.state = complete ? GraphState::complete : GraphState::resumable;
    }
    if (opening.state == GraphState::resumable) return;
    // Only read: closing cannot lose anything.
    (void)files.prm_stream.close();
    (void)raster.close();
}

// A file of a new graph that cannot be made or emptied: one that stands
// in the way without the system saying so (a file with other names) cannot
// be used; otherwise it cannot be made.
Refusal creation_refusal(const Result& failure) {
    return failure.error_number() == 0 ? Refusal::irregular_file : Refusal::cannot_create;
}

// No whole record and no rows: a new graph, its files emptied and open.
void open_new(const GraphFileNames& names, const GraphLock& lock, GraphFiles& files, GraphOpening& opening) {
    if (!lock.writable())
        return refuse(opening, creation_refusal(lock.write_access()), names.record, lock.write_access());
    if (Result emptied = files.prm_stream.truncate(0); !emptied)
        return refuse(opening, Refusal::cannot_create, names.record, std::move(emptied));
    if (Result made = files.grf_stream.open(names.raster, "wb"); !made) {
        const Refusal refusal = creation_refusal(made);
        return refuse(opening, refusal, names.raster, std::move(made));
    }
    opening.state = GraphState::new_graph;
    // The raster was missing or empty (rows beside no record are refused before).
    opening.created_files.push_back(names.record);
    opening.created_files.push_back(names.raster);
}

// Reads the record from the locked file and decides what the name holds.
void open_locked(const GraphFileNames& names, const GraphLock& lock, GraphFiles& files, GraphOpening& opening) {
    const RasterOnDisk raster = raster_on_disk(names.raster);
    if (!raster.irregular.empty())
        return refuse(opening, Refusal::irregular_file, names.raster, Result::failure(0, raster.irregular));
    if (Result opened = lock.open_stream(files.prm_stream); !opened)
        return refuse(opening, Refusal::cannot_open, names.record, std::move(opened));
    uint8_t bytes[record_size];
    size_t got = 0;
    if (Result read = files.prm_stream.read(bytes, sizeof bytes, got); !read)
        return refuse(opening, Refusal::cannot_read, names.record, std::move(read));
    if (check_record(bytes, got)) {
        opening.format = RecordFormat::standard;
        opening.params = decode_record(bytes);
        return open_stored(names, lock, opening.params.rows_done, files, opening);
    }
    // No whole record. Beside rows, the rows are kept for whoever can
    // repair the record: the name is not used.
    if (raster.size > 0) {
        opening.record_length = got;
        return refuse(opening, got == 0 && lock.created() ? Refusal::missing_record : Refusal::damaged_record);
    }
    open_new(names, lock, files, opening);
}

// A name whose standard record is locked: its record is read, unless the
// name has been given a deep record since it was looked at.
Step open_standard(const GraphFileNames& names, GraphLock& lock, GraphFiles& files, GraphOpening& opening) {
    if (!lock_record(names, lock, opening)) return Step::settled;
    if (name_exists(names.deep)) {
        // Made a deep graph meanwhile (or both records stand there): the
        // deep record decides. A record file this round made holds nothing.
        lock.release_dropping_created();
        return Step::again;
    }
    open_locked(names, lock, files, opening);
    return Step::settled;
}

// Refuses the name when something stands beside its deep record under the
// standard record's name (true then): another record, or no regular file.
// Nothing, or an empty file, is passed over.
bool refused_beside_deep(const GraphFileNames& names, GraphOpening& opening) {
    switch (record_beside_deep(names.record)) {
    case BesideDeep::nothing: return false;
    case BesideDeep::irregular:
        refuse(opening, Refusal::irregular_file, names.record, Result::failure(0, irregular_file_reason(names.record)));
        return true;
    case BesideDeep::second_record: break;
    }
    refuse(opening, Refusal::two_records);
    return true;
}

// A name with a deep record: it is locked and read, and the graph goes on
// as a standard one does.
Step open_deep(const GraphFileNames& names, GraphLock& lock, GraphFiles& files, const DeepRecordCheck& check,
               GraphOpening& opening) {
    GraphLock::Attempt attempt = lock.acquire(names.deep, false, GraphLock::Purpose::write_or_read);
    switch (attempt.outcome) {
    case GraphLock::Outcome::held: break;
    case GraphLock::Outcome::missing: return Step::again;  // gone since the look
    case GraphLock::Outcome::in_use: refuse(opening, Refusal::in_use); return Step::settled;
    case GraphLock::Outcome::refused:
        refuse(opening, Refusal::cannot_open, names.deep, std::move(attempt.reason));
        return Step::settled;
    }
    if (refused_beside_deep(names, opening)) return Step::settled;
    const RasterOnDisk raster = raster_on_disk(names.raster);
    if (!raster.irregular.empty()) {
        refuse(opening, Refusal::irregular_file, names.raster, Result::failure(0, raster.irregular));
        return Step::settled;
    }
    if (Result opened = lock.open_stream(files.prm_stream); !opened) {
        refuse(opening, Refusal::cannot_open, names.deep, std::move(opened));
        return Step::settled;
    }
    Result read = read_deep_record(files.prm_stream, opening.deep);
    if (const std::string problem = read && check ? check(opening.deep) : std::string(); !problem.empty())
        read = Result::failure(0, problem);
    if (!read) {
        refuse(opening, Refusal::damaged_deep_record, names.deep, std::move(read));
        return Step::settled;
    }
    opening.format = RecordFormat::deep;
    open_stored(names, lock, opening.deep.rows_done, files, opening);
    return Step::settled;
}

}  // namespace

GraphOpening open_graph(const std::string& graph_name, GraphLock& lock, GraphFiles& files,
                        const DeepRecordCheck& check) {
    const GraphFileNames names(graph_name);
    GraphOpening opening;
    Step step = Step::again;
    for (int attempt = 0; attempt < kind_attempts && step == Step::again; ++attempt) {
        opening = GraphOpening{};
        step = name_exists(names.deep) ? open_deep(names, lock, files, check, opening)
                                       : open_standard(names, lock, files, opening);
    }
    if (step == Step::again) refuse(opening, Refusal::in_use);
    if (opening.state != GraphState::refused && opening.state != GraphState::new_graph)
        opening.notes_problem = read_graph_notes(graph_name, opening.notes, opening.has_notes);
    // A graph only looked at keeps no writer out once its rows are read.
    if (opening.state == GraphState::read_only) lock.release();
    if (opening.state != GraphState::refused) return opening;
    // Refused: everything as it was before. The record was only read, and a
    // record file this open made holds nothing; should it stay, it is no
    // graph (a record cut short beside no rows).
    (void)files.prm_stream.close();
    (void)files.grf_stream.close();
    lock.release_dropping_created();
    return opening;
}

void discard_new_graph(GraphLock& lock, GraphFiles& files) {
    const std::string raster = files.grf_stream.name();
    (void)files.prm_stream.close();  // nothing was written to either
    (void)files.grf_stream.close();
    if (!raster.empty()) (void)std::remove(raster.c_str());
    // The notes are the graph's whose record the lock holds (NAME.prm or NAME.deep).
    const std::string& record = lock.name();
    if (const size_t dot = record.rfind('.'); dot != std::string::npos) remove_graph_notes(record.substr(0, dot));
    (void)lock.remove_and_release();
}

void remove_unused_files(const std::vector<std::string>& created_files) {
    for (const std::string& name : created_files) {
        struct stat status {};
        const bool empty = ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
        if (empty) (void)std::remove(name.c_str());  // should it stay, it is still empty
    }
}

}  // namespace orv
