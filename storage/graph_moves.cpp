#include "storage/graph_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "storage/binary_file.h"
#include "storage/graph_names.h"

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
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link fails when the name exists.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    reason = std::strerror(errno);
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
