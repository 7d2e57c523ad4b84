// Moving a graph's files under another name, in the current directory,
// without ever replacing a file that is there already.
#pragma once

#include <string>

#include "storage/result.h"

namespace orv {

// Whether something stands under the name (a link counts, and so does a
// name that cannot be looked at), so that a file made there would meet it.
bool name_exists(const std::string& name);

// What the files of a graph name hold: whether any of them holds something
// (a record, rows or colours; notes alone hold no graph), and why one is
// not a regular file (empty when all are regular or missing).
struct NameContents {
    bool holds_something = false;
    std::string irregular;
};
NameContents contents_of(const std::string& graph_name);

// What stands under a standard record's name beside a deep record: nothing
// (or an empty file, what a cut-off start leaves: it is passed over),
// something that is not a regular file, or a second record.
enum class BesideDeep { nothing, irregular, second_record };
BesideDeep record_beside_deep(const std::string& record_name);

// Moves the files of graph_name (those of its files that exist) as a group
// (storage/group_move.h) to the first of graph_name-1, graph_name-2, ...
// under which none of them exists, and says which in kept_as. When a move
// fails, what was moved is put back and the result says why. A move made
// whose directory could not be synced afterwards says so in unsynced.
Result keep_under_free_name(const std::string& graph_name, std::string& kept_as, Result& unsynced);

}  // namespace orv
