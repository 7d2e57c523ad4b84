#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "app/app.h"
#include "storage/graph_names.h"

namespace orv {

namespace {
constexpr int graph_slots = 21;
// A slot shows every name a graph can have whole; the columns are 20 wide.
constexpr size_t slot_characters = max_graph_name_length;

// An ordinary, visible file whose name ends in ".grf"; a symbolic link is
// not one (graph files are never opened through links).
bool is_raster_file(const struct dirent& entry) {
    const char* name = entry.d_name;
    size_t length = std::strlen(name);
    if (name[0] == '.' || length < 4 || std::strcmp(name + length - 4, ".grf") != 0) return false;
    if (entry.d_type == DT_REG) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat status {};
    return ::lstat(name, &status) == 0 && S_ISREG(status.st_mode);
}
// A graph's name as its slot shows it: cut at its first dot, control
// characters (C0 and C1, which would drive the terminal) shown as '?', and a
// name too long to be typed cut between characters and marked as cut.
std::string slot_text(const char* file_name) {
    std::string name(file_name);
    name.resize(name.find('.'));
    name = printable_name(name);
    if (character_count(name) <= slot_characters) return name;
    size_t cut = 0;
    for (size_t kept = 0; kept + 1 < slot_characters; ++kept) cut += character_length(name, cut);
    return name.substr(0, cut) + "~";
}
}  // namespace

void list_graphs(Run& run) {
    Console& console = run.console;
    console.clear_screen();
    console.print_at(30, 1, "Orvantis");
    console.print_at(10, 4, "[--------------------Available Graphs-------------------]");

    // The names in the order the directory gives them, each cut at its first
    // dot and to the width of a slot.
    std::array<std::string, graph_slots> graph_list;
    int found = 0, more = 0;
    DIR* directory = ::opendir(".");
    if (directory == nullptr) {
        const int error = errno;
        console.print_at(10, 12, text_format("The graphs here cannot be listed: %s.", std::strerror(error)));
        // A directory that may be searched but not read still opens a graph by its name.
        if (::access(".", X_OK) == 0) console.print_at(10, 13, "A graph can still be opened by its name.");
        return;
    }
    int listing_error = 0;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            listing_error = errno;
            break;
        }
        if (!is_raster_file(*entry)) continue;
        if (found == graph_slots) {
            ++more;  // not listed, but counted
            continue;
        }
        graph_list[static_cast<size_t>(found++)] = slot_text(entry->d_name);
    }
    (void)::closedir(directory);
    if (listing_error != 0) {
        console.print_at(10, 13,
                         text_format("Not every graph here could be listed: %s.", std::strerror(listing_error)));
    } else if (found == 0) {
        console.print_at(32, 12, "No graphs found");
        return;
    }
    for (int i = 0; i < found; ++i) console.print_at(15 + 20 * (i % 3), 5 + i / 3, graph_list[static_cast<size_t>(i)]);
    if (more > 0) console.print_at(15, 12, text_format("... and %d more, not listed: type a name to open it.", more));
}

}  // namespace orv
