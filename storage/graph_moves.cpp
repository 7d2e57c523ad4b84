#include "storage/graph_moves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "storage/binary_file.h"
#include "storage/graph_names.h"
#include "storage/whole_file.h"

namespace orv {

namespace {
const char* const all_extensions[] = {extension_parameters, extension_raster, extension_palette};
// Past this many names taken in a row, something is wrong with the directory.
constexpr int free_name_search_limit = 100000;
}  // namespace

bool name_exists(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 || errno != ENOENT;
}

bool rename_no_replace(const std::string& from, const std::string& to, std::string& reason) {
    const Result renamed = rename_without_replacing(from, to);
    if (renamed) return true;
    reason = renamed.reason();
    errno = renamed.error_number();  // the callers tell a name taken meanwhile by EEXIST
    return false;
}

NameContents contents_of(const std::string& graph_name) {
    NameContents contents;
    for (const char* extension : all_extensions) {
        const std::string name = graph_file_name(graph_name, extension);
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0) continue;
        if (!S_ISREG(status.st_mode)) {
            if (contents.irregular.empty()) contents.irregular = name + ": " + irregular_file_reason(name);
            continue;
        }
        // Colours count whatever their size: they belong to the graph.
        if (status.st_size > 0 || extension == extension_palette) contents.holds_something = true;
    }
    return contents;
}

bool keep_under_free_name(const std::string& graph_name, std::string& kept_as, std::string& reason) {
    std::vector<const char*> present;
    for (const char* extension : all_extensions)
        if (name_exists(graph_file_name(graph_name, extension))) present.push_back(extension);
    for (int number = 1; number <= free_name_search_limit; ++number) {
        const std::string candidate = graph_name + "-" + std::to_string(number);
        bool free = true;
        for (const char* extension : all_extensions)
            if (name_exists(graph_file_name(candidate, extension))) free = false;
        if (!free) continue;
        std::vector<const char*> moved;
        bool taken = false;
        for (const char* extension : present) {
            if (rename_no_replace(graph_file_name(graph_name, extension), graph_file_name(candidate, extension),
                                  reason)) {
                moved.push_back(extension);
                continue;
            }
            taken = errno == EEXIST;
            // Back where they were, so that the graph stays whole under one name.
            std::string ignored;
            for (const char* back : moved)
                (void)rename_no_replace(graph_file_name(candidate, back), graph_file_name(graph_name, back), ignored);
            if (!taken) return false;
            break;
        }
        if (taken) continue;  // made by someone else in the meantime: the next name
        kept_as = candidate;
        return true;
    }
    reason = "no free name " + graph_name + "-N was found";
    return false;
}

}  // namespace orv
