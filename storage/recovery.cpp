/*
 * Finishes interrupted group moves before it clears stale temporaries, and returns only the moves'
 * messages.
 */
#include "storage/recovery.h"

#include "storage/group_move.h"
#include "storage/whole_file.h"

namespace orv {

std::vector<std::string> recover_directory() {
    std::vector<std::string> told = finish_interrupted_moves();
    remove_stale_temporaries_in(".");
    return told;
}

}  // namespace orv
