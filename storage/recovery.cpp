#include "storage/recovery.h"

#include "storage/group_move.h"

namespace orv {

std::vector<std::string> recover_directory() { return finish_interrupted_moves(); }

}  // namespace orv
