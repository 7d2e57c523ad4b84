// Opening a graph's files for a run: what the files under a name hold is
// decided here, once, and run control only shows the outcome.
//
// open_graph locks the graph's record (NAME.prm) before anything is read
// or written, uses regular files only, reads the record, takes the raster
// rows the record counts and, for a graph that goes on, cuts the raster to
// them. Its outcome is one of
// - new: nothing is stored under the name (no record, or a record cut
//   short beside no rows): the record and the raster are made empty and
//   left open, and the run asks for the view;
// - resumable: a whole record with rows still to compute; both files are
//   open for writing and the raster stands right behind the rows taken;
// - complete: every row is stored; nothing is left open;
// - read-only: a stored graph that cannot be written (another user's, a
//   read-only directory, a file with other names, a raster that cannot be
//   cut): its rows can be shown, nothing is computed, nothing is left open,
//   and the lock is let go, so the graph's owner can go on writing it;
// - refused, with what stands in the way: the name is left as it was and
//   nothing stays open.
//
// A graph has one of two kinds of record: the 28-byte NAME.prm of a
// standard graph (storage/graph_params.h) or the text NAME.deep of a deep
// graph (storage/deep_record.h), and the outcome says which. A stored
// graph's notes (storage/graph_notes.h) come with the outcome: what the
// record cannot say.
// A name with a deep record opens as a deep graph, locked through NAME.deep
// (an empty NAME.prm beside it, which a run cut off while it made the deep
// record may leave, is passed over); a name with both records is refused as
// damaged, both left as they are, since either could be the graph. A new
// graph is always opened with an empty NAME.prm: whether it is deep is
// known only once its view is (storage/deep_record.h's start_deep_record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/deep_record.h"
#include "storage/graph_lock.h"
#include "storage/graph_names.h"
#include "storage/graph_notes.h"
#include "storage/graph_params.h"
#include "storage/graph_store.h"
#include "storage/result.h"

namespace orv {

enum class GraphState { new_graph, resumable, complete, read_only, refused };

// What stands in the way of a refused name.
enum class Refusal {
    none,
    in_use,               // another program has the graph open
    cannot_create,        // a file of a new graph cannot be made (file, reason)
    cannot_open,          // the record is there but cannot be opened (file, reason)
    cannot_read,          // the record cannot be read (file, reason)
    irregular_file,       // a link, FIFO, device, directory or file with other names
                          // stands under a file's name (file, reason)
    missing_record,       // rows without a record: they are kept for whoever can repair it
    damaged_record,       // a record cut short beside rows (record_length says how short)
    two_records,          // a standard and a deep record under one name
    damaged_deep_record,  // the deep record cannot be used (file, reason)
};

// The kind of record a stored graph has.
enum class RecordFormat { standard, deep };

// The extension of a record of the kind: ".prm" or ".deep".
constexpr const char* record_extension(RecordFormat format) {
    return format == RecordFormat::deep ? extension_deep : extension_parameters;
}

struct GraphOpening {
    GraphState state = GraphState::refused;
    Refusal refusal = Refusal::none;
    // The file a refusal is about, and why; for a read-only graph, why it
    // cannot be written.
    std::string file;
    Result reason;
    // The bytes of a record cut short.
    size_t record_length = 0;

    // A stored graph: its record, the rows the record counts and the rows
    // taken from the raster (bottom row first, row_bytes each; fewer than
    // counted where the raster holds fewer whole rows).
    RecordFormat format = RecordFormat::standard;
    GraphParams params;  // a standard graph's record
    DeepRecord deep;     // a deep graph's
    int rows_counted = 0;
    std::vector<uint8_t> rows;
    int rows_taken() const { return static_cast<int>(rows.size() / row_bytes); }
    // Its notes, when it has them that can be used; notes that are there
    // but cannot be used count as none, and notes_problem says why.
    bool has_notes = false;
    GraphNotes notes;
    Result notes_problem;

    // A new graph: the files this open made (or emptied, holding nothing),
    // to be removed again if the run ends before they hold anything.
    std::vector<std::string> created_files;
};

// What the caller finds wrong with a deep record that reads well (a view
// it cannot render), in words; empty when nothing is.
using DeepRecordCheck = std::function<std::string(const DeepRecord& record)>;

// Opens the graph of the name (which has passed graph_name_problem) for a
// run: the record is locked with lock and, where the outcome says so, the
// files are left open in files. A deep record that check finds wrong is
// refused as damaged, with check's words, before anything is written.
GraphOpening open_graph(const std::string& graph_name, GraphLock& lock, GraphFiles& files,
                        const DeepRecordCheck& check = {});

// Closes the files of a new graph whose first record could not be stored
// (they hold nothing), removes them (and the notes written for it) and
// lets go of the lock: the name is free again. Files that cannot be
// removed stay empty, which is no graph.
void discard_new_graph(GraphLock& lock, GraphFiles& files);

// Removes those of the files a new graph's open made that still hold
// nothing (the run ends before its first record).
void remove_unused_files(const std::vector<std::string>& created_files);

}  // namespace orv
