#include "storage/graph_moves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "storage/binary_file.h"
#include "storage/graph_names.h"
#include "storage/group_move.h"

namespace orv {

namespace {
// Past this many names taken in a row, something is wrong with the directory.
constexpr int free_name_search_limit = 100000;
}  // namespace

bool name_exists(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 || errno != ENOENT;
}

BesideDeep record_beside_deep(const std::string& record_name) {
    struct stat status {};
    if (::lstat(record_name.c_str(), &status) != 0) return BesideDeep::nothing;
    if (!S_ISREG(status.st_mode)) return BesideDeep::irregular;
    return status.st_size == 0 ? BesideDeep::nothing : BesideDeep::second_record;
}

NameContents contents_of(const std::string& graph_name) {
    NameContents contents;
    for (const char* extension : graph_file_extensions) {
        const std::string name = graph_file_name(graph_name, extension);
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0) continue;
        if (!S_ISREG(status.st_mode)) {
            if (contents.irregular.empty()) contents.irregular = name + ": " + irregular_file_reason(name);
            continue;
        }
        // Colours count whatever their size: they belong to the graph. Notes
        // describe a graph and hold none: alone (a zoom stopped before its
        // first record) they are the next zoom's to write.
        if (extension == extension_notes) continue;
        if (status.st_size > 0 || extension == extension_palette) contents.holds_something = true;
    }
    return contents;
}

namespace {
// Whether none of a graph's files exists under the name.
bool name_is_free(const std::string& graph_name) {
    for (const char* extension : graph_file_extensions)
        if (name_exists(graph_file_name(graph_name, extension))) return false;
    return true;
}

// Moves the files with the given extensions from one graph name to the
// other as a group (storage/group_move.h); when one cannot be moved, those
// moved go back and the failure is returned (EEXIST: the other name was
// taken meanwhile).
Result move_files(const std::string& from, const std::string& to, const std::vector<const char*>& extensions,
                  Result& unsynced) {
    std::vector<FileMove> moves;
    moves.reserve(extensions.size());
    for (const char* extension : extensions)
        moves.push_back({graph_file_name(from, extension), graph_file_name(to, extension)});
    const GroupMove moved = move_as_group(from, moves);
    unsynced = moved.unsynced;
    if (moved.state == GroupMoveState::split)
        return moved.reason.with_suffix("; some files could not be put back, and the next start of Orvantis "
                                        "finishes the move");
    return moved.reason;
}
}  // namespace

Result keep_under_free_name(const std::string& graph_name, std::string& kept_as, Result& unsynced) {
    std::vector<const char*> present;
    for (const char* extension : graph_file_extensions)
        if (name_exists(graph_file_name(graph_name, extension))) present.push_back(extension);
    for (int number = 1; number <= free_name_search_limit; ++number) {
        const std::string candidate = graph_name + "-" + std::to_string(number);
        if (!name_is_free(candidate)) continue;
        Result moved = move_files(graph_name, candidate, present, unsynced);
        if (!moved && moved.error_number() == EEXIST) continue;  // made by someone else in the meantime
        if (!moved) return moved;
        kept_as = candidate;
        return {};
    }
    return Result::failure(0, "no free name " + graph_name + "-N was found");
}

}  // namespace orv
