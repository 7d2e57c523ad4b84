#include "storage/graph_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv {

namespace {
// A name that keeps leading to other files (removed and made anew between
// the open and the lock, again and again) counts as in use after this many
// tries.
constexpr int lock_attempts = 5;

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }
}  // namespace

GraphLock::Outcome GraphLock::acquire(const std::string& file_name, bool create) {
    release();
    name_ = file_name;
    reason_.clear();
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        created_ = false;
        read_only_reason_.clear();
        // The lock's own descriptor is read-only: a lock needs no more, and
        // an idle program holds no file open for writing (a file system can
        // still be made read-only under it).
        std::string reason, create_reason;
        bool not_creatable = false;
        int descriptor = -1;
        if (create) {
            descriptor = open_regular_file(file_name, O_RDONLY | O_CREAT | O_EXCL, create_reason);
            if (descriptor >= 0) {
                created_ = true;
            } else if (is_permission_error(errno)) {
                not_creatable = true;
            } else if (errno != EEXIST) {
                // Not a regular file, or no way to make one here.
                reason_ = create_reason;
                return Outcome::refused;
            }
        }
        if (descriptor < 0) descriptor = open_regular_file(file_name, O_RDONLY, reason);
        if (descriptor < 0) {
            if (errno == ENOENT && !create) return Outcome::missing;
            // Missing although it could not be created: why it could not.
            if (errno == ENOENT && not_creatable) reason = create_reason;
            if (errno == ENOENT && !not_creatable) continue;  // removed between the two opens
            reason_ = reason;
            return Outcome::refused;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            if (error == EWOULDBLOCK || error == EINTR) {
                // Whoever holds the lock owns the file now, even one this
                // call created a moment ago: it is left alone.
                ::close(descriptor);
                created_ = false;
                return Outcome::in_use;
            }
            // A file system without locks (ENOLCK, EOPNOTSUPP): used unlocked.
        }
        // Locked: make sure the name still leads to this very file.
        struct stat opened {
        }, named{};
        if (::fstat(descriptor, &opened) == 0 && ::lstat(file_name.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            descriptor_ = descriptor;
            // Read-only (another user's graph, a read-only directory or file
            // system): it can still be shown.
            writable_ = ::access(file_name.c_str(), W_OK) == 0;
            if (!writable_) read_only_reason_ = std::strerror(errno);
            return Outcome::held;
        }
        ::close(descriptor);
    }
    created_ = false;
    return Outcome::in_use;
}

bool GraphLock::open_stream(BinaryFile& stream, std::string& reason) const {
    reason = "it is not locked";
    if (descriptor_ < 0) return false;
    // Opened by name, and used only when it is the very file locked.
    int descriptor = open_regular_file(name_, writable_ ? O_RDWR : O_RDONLY, reason);
    if (descriptor < 0) return false;
    struct stat opened {
    }, locked{};
    if (::fstat(descriptor, &opened) != 0 || ::fstat(descriptor_, &locked) != 0 || opened.st_dev != locked.st_dev ||
        opened.st_ino != locked.st_ino) {
        ::close(descriptor);
        reason = "it was replaced by another file";
        return false;
    }
    reason.clear();
    return stream.adopt(descriptor, name_, writable_ ? "r+b" : "rb");
}

void GraphLock::remove_and_release() {
    if (descriptor_ >= 0) ::unlink(name_.c_str());
    release();
}

void GraphLock::release() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    writable_ = false;
    created_ = false;
}

}  // namespace orv
