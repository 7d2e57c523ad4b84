// Which process a file stands for (a lock file, an intent record, a
// temporary file named after its writer): the process ID and the host it
// runs on. A file of a process that is gone can be cleared away by another;
// whether a process is gone can only be told on its own host, so a file
// written on another host (a shared directory) is always taken as live.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct ProcessOwner {
    long pid = 0;
    std::string host;
};

// This host's name as it may stand in a file name: letters, digits, '-',
// '.' and '_' (anything else becomes '_'), at most 64 characters.
const std::string& this_host();
ProcessOwner this_process();

// Whether the owner is a process of this host that no longer runs. This
// process is never gone; nor is one that runs under another user.
bool owner_is_gone(const ProcessOwner& owner);

// The owner as one line, "<pid> <host>\n", and back; nothing when the text
// is not such a line.
std::string owner_line(const ProcessOwner& owner);
std::optional<ProcessOwner> parse_owner_line(std::string_view text);

}  // namespace orv
