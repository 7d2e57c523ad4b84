/*
 * Ties a file to a process by a line of process ID and host name, and tells later whether that
 * process still exists. The line written and the check made afterwards both take the host from
 * this_host, so the two compare equal on one machine.
 */
#include "storage/process_owner.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace orv {

const std::string& this_host() {
    static const std::string name = [] {
        char text[256] = {};
        if (::gethostname(text, sizeof text - 1) != 0 || text[0] == '\0') return std::string("localhost");
        // With blanks turned into '_', the name passes the test for spaces in parse_owner_line.
        std::string clean(text, std::min<size_t>(std::strlen(text), 64));
        for (char& c : clean)
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') c = '_';
        return clean;
    }();
    return name;
}

ProcessOwner this_process() { return ProcessOwner{static_cast<long>(::getpid()), this_host()}; }

bool owner_is_gone(const ProcessOwner& owner) {
    // An ID of 0 or below would make kill address process groups instead of one process.
    if (owner.pid <= 0 || owner.host != this_host() || owner.pid == static_cast<long>(::getpid())) return false;
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH;
}

std::string owner_line(const ProcessOwner& owner) { return std::to_string(owner.pid) + " " + owner.host + "\n"; }

std::optional<ProcessOwner> parse_owner_line(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    ProcessOwner owner;
    const auto [after_pid, error] = std::from_chars(text.data(), text.data() + text.size(), owner.pid);
    // The end test comes before *after_pid is read: "412" alone stops there, while "412 nodeA"
    // goes on to the host.
    if (error != std::errc() || owner.pid <= 0 || after_pid == text.data() + text.size() || *after_pid != ' ')
        return std::nullopt;
    owner.host.assign(after_pid + 1, text.data() + text.size());
    if (owner.host.empty() || owner.host.find_first_of(" \n") != std::string::npos) return std::nullopt;
    return owner;
}

}  // namespace orv
