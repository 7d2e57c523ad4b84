/*
 * Turns a path into the bytes of a regular file, or into a reason and an empty string. The path is
 * judged by stat, then opened, and the descriptor is judged again by fstat before read_all copies
 * from it block by block. The size limit is tested on the size stat reports and again on the bytes
 * that really arrive.
 */
#include "storage/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orv {

namespace {
// Why a file that is there is not one to read, or empty when it is a regular file.
std::string kind_problem(mode_t mode) {
    if (S_ISREG(mode)) return {};
    const char* kind = S_ISDIR(mode)                    ? "a directory"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "not a regular file";
    return std::string("it is ") + kind + "; only regular files are read";
}

std::string size_problem(size_t max_bytes) {
    // The largest unit that divides the limit evenly is used, so the message never rounds: 2097152
    // gives "2 MiB", 2048 gives "2 KiB" and 1536 gives "1536 bytes".
    constexpr size_t kib = 1024, mib = kib * kib;
    const std::string limit = max_bytes % mib == 0   ? std::to_string(max_bytes / mib) + " MiB"
                              : max_bytes % kib == 0 ? std::to_string(max_bytes / kib) + " KiB"
                                                     : std::to_string(max_bytes) + " bytes";
    return "it is larger than " + limit;
}

// Reads the open descriptor to its end, refusing more than max_bytes.
Result read_all(int descriptor, size_t max_bytes, std::string& contents) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got == 0) return Result();
        if (got < 0) {
            // A signal came before any byte was read, so nothing is lost by reading again.
            if (errno == EINTR) continue;
            return Result::system_failure(errno);
        }
        // The file may have grown since it was looked at.
        if (contents.size() + static_cast<size_t>(got) > max_bytes) return Result::failure(0, size_problem(max_bytes));
        contents.append(buffer, static_cast<size_t>(got));
    }
}
}  // namespace

Result read_named_file(const std::string& path, size_t max_bytes, std::string& contents) {
    // Emptied first because the early returns leave it as it is, and read_all appends to it and
    // counts its size towards the limit.
    contents.clear();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Result::system_failure(errno);
    if (std::string problem = kind_problem(status.st_mode); !problem.empty()) return Result::failure(0, problem);
    if (static_cast<unsigned long long>(status.st_size) > max_bytes) return Result::failure(0, size_problem(max_bytes));
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return Result::system_failure(errno);
    Result result;
    if (::fstat(descriptor, &status) != 0) {
        result = Result::system_failure(errno);
    } else if (std::string problem = kind_problem(status.st_mode); !problem.empty()) {
        result = Result::failure(0, problem);
    } else {
        result = read_all(descriptor, max_bytes, contents);
    }
    ::close(descriptor);
    // read_all may have appended several blocks before it failed.
    if (!result) contents.clear();
    return result;
}

}  // namespace orv
