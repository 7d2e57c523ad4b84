// The zoom's work files, last.prm and last.grf: a zoomed graph is rendered
// into them and named afterwards. A zoom whose view is deep gives them a
// deep record, last.deep, in the place of last.prm (start_deep_record);
// the work files are locked through last.prm until then, and through
// last.deep afterwards, so a zoom in another program finds them in use. Like open_graph for a run, what they
// hold is decided here and the zoom and run control only show the outcome.
#pragma once

#include <string>
#include <vector>

#include "storage/graph_lock.h"
#include "storage/graph_opening.h"
#include "storage/graph_store.h"
#include "storage/result.h"

namespace orv {

enum class WorkFilesState {
    ready,           // last.prm and last.grf are empty, locked and open
    in_use,          // another program has them
    cannot_create,   // a work file cannot be made (file, reason)
    irregular_file,  // a link, FIFO, device or directory stands under a name (file, reason)
    not_kept,        // the graph they held could not be moved aside (reason)
    keep_changing,   // they are made anew under another program again and again
};

struct WorkFilesOpening {
    WorkFilesState state = WorkFilesState::keep_changing;
    std::string file;
    Result reason;
    // The graphs the work files held, each moved aside to the name here,
    // in order; and the new name of the graph shown when it was one of them.
    std::vector<std::string> kept_as;
    std::string shown_kept_as;
    // A graph was moved aside, but the directory could not be synced afterwards.
    Result unsynced;
};

// Makes last.prm and last.grf the empty, locked, open files (in files) of
// a zoom. Whatever graph they hold first (an earlier zoom never named, or
// the graph shown when it is last) is kept under the first free name
// last-1, last-2, ..., so no stored graph is ever emptied; shown_kept_as
// says where the graph shown went when it is the work files' own
// (shown_is_work). When shown_lock holds last.prm for it, that lock moves
// aside with it; the work files are locked with work_lock. A file with
// other names in a work file's place is refused (irregular_file).
// Anything but ready leaves the work files as they were and unlocked.
WorkFilesOpening open_work_files(GraphLock& work_lock, GraphLock& shown_lock, bool shown_is_work, GraphFiles& files);

enum class NamingState {
    named,          // the work files are the named graph's now
    name_taken,     // something stands under one of its names: nothing moved
    not_begun,      // the move could not begin (reason: its record cannot be
                    // written): nothing moved
    not_moved,      // a work file could not be renamed (file, reason): those
                    // renamed before it went back, so nothing moved
    split,          // a work file could not be renamed (file, reason), nor those
                    // renamed before it put back: the graph's files are under
                    // both names, and the next start of Orvantis finishes the move
    colours_there,  // NAME.rgb exists without its graph: nothing moved
};

struct Naming {
    NamingState state = NamingState::named;
    Result reason;
    // Named, but the directory could not be synced afterwards.
    Result unsynced;
    // The work file that could not be renamed, and the name it was to take.
    std::string file, target;
};

// Gives the graph in the work files the name (one that graph_name_problem
// accepts, not last): its record (last.prm, or last.deep for a deep graph)
// and last.grf (and last.rgb and last.notes, should they be there) are moved as a group
// (storage/group_move.h), never over a file that exists; a name with either
// kind of record, a raster or notes is taken. A name whose colours file is there
// without its graph is refused: the zoomed graph would silently take on
// colours it was never shown in.
Naming name_work_graph(const std::string& graph_name, RecordFormat format = RecordFormat::standard);

}  // namespace orv
