// Moving a graph's files to other names as a group, in the current
// directory, so that whatever stops the program on the way (a crash, a
// kill, a power cut) the files end up all under their old names or all
// under their new ones, never the record under one name and the rows under
// another.
//
// Before the first rename an intent record names every move (old name, new
// name, and the file's device and inode, so that the file itself is known
// again) and its owner (process ID and host). It is written whole, through
// the whole-file writer, as ".<group>.moving", and the directory is synced.
// Then the files are renamed one after the other, never over a file that
// exists; the directory is synced again and the record removed.
//
// A record whose owner is gone from this host is finished by the next
// program to start in the directory (finish_interrupted_moves, which both
// programs call first): each file still under its old name takes its new
// one. Where one cannot (something else took its new name meanwhile), the
// files already moved go back instead. A file that is under neither name
// any more was moved or removed by someone else and is left out.
#pragma once

#include <string>
#include <vector>

#include "storage/result.h"

namespace orv {

struct FileMove {
    std::string from, to;
};

enum class GroupMoveState {
    moved,      // every file is under its new name
    not_moved,  // every file is under its old name; failed_at says which move
                // failed (not_begun: none was tried, the reason says why)
    split,      // a move failed and a file moved could not be put back: the
                // record stays, and the next start finishes the move
};

// failed_at of a group move that never began (its record could not be written).
constexpr size_t not_begun = static_cast<size_t>(-1);

struct GroupMove {
    GroupMoveState state = GroupMoveState::moved;
    Result reason;
    size_t failed_at = 0;
    // Moved, but the directory could not be synced afterwards (the record
    // stays, so a move lost by a power cut is finished at the next start).
    Result unsynced;
};

// The intent record's name for a group of files (the graph name they move from).
std::string intent_record_name(const std::string& group);

// Moves the files (each of which must exist) as a group. A record left by a
// dead program for the same group is finished first.
GroupMove move_as_group(const std::string& group, const std::vector<FileMove>& moves);

// Finishes or undoes every group move in the current directory whose
// program is gone, and says what was done, one message each.
std::vector<std::string> finish_interrupted_moves();

}  // namespace orv
