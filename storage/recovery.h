// What a program does first in the directory of its graphs, before it
// opens any of them: it finishes the group moves of a graph's files that a
// program which died left half done (storage/group_move.h), and removes the
// temporary files that dead programs of this host left
// (storage/whole_file.h). Both programs do this, so whichever starts next
// puts the directory right.
#pragma once

#include <string>
#include <vector>

namespace orv {

// Puts the current directory right after programs that died in it, and
// says what the user should know of it, one message each.
std::vector<std::string> recover_directory();

}  // namespace orv
