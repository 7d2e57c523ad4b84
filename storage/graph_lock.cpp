#include "storage/graph_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orv {

namespace {
// A name that keeps leading to other files (removed and made anew between
// the open and the lock, again and again) counts as in use after this many
// tries.
constexpr int lock_attempts = 5;

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// One try at opening the file to be locked. The lock's own descriptor is
// read-only: a lock needs no more, and an idle program holds no file open
// for writing (a file system can still be made read-only under it).
struct OpenedFile {
    int descriptor = -1;
    bool created = false;  // this try made the file
    bool again = false;    // the file went between two opens: try once more
    GraphLock::Attempt failure;
};

OpenedFile open_lock_file(const std::string& file_name, bool create) {
    OpenedFile file;
    Result not_created;
    if (create) {
        Result made = open_regular_file(file_name, O_RDONLY | O_CREAT | O_EXCL, file.descriptor);
        if (made) {
            file.created = true;
            return file;
        }
        // Not a regular file, or no way to make one here (other than a
        // permission that may still let an existing file be read).
        if (!is_permission_error(made.error_number()) && made.error_number() != EEXIST) {
            file.failure = {GraphLock::Outcome::refused, made};
            return file;
        }
        if (is_permission_error(made.error_number())) not_created = made;
    }
    Result opened = open_regular_file(file_name, O_RDONLY, file.descriptor);
    if (opened) return file;
    if (opened.error_number() != ENOENT) {
        file.failure = {GraphLock::Outcome::refused, opened};
    } else if (!create) {
        file.failure = {GraphLock::Outcome::missing, opened};
    } else if (!not_created) {
        // Missing although it could not be created: why it could not.
        file.failure = {GraphLock::Outcome::refused, not_created};
    } else {
        file.again = true;  // removed between the two opens
    }
    return file;
}

// Whether the name still leads to the very file the descriptor holds.
bool still_named(int descriptor, const std::string& file_name) {
    struct stat opened {
    }, named{};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(file_name.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Whether this program may write the open file: it lets this user write
// it, and it has no other names through which the writes would change
// another file.
Result may_write(int descriptor, const std::string& file_name) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return Result::system_failure(errno);
    if (status.st_nlink > 1) return Result::failure(0, other_names_reason);
    if (::access(file_name.c_str(), W_OK) != 0) return Result::system_failure(errno);
    return {};
}

// A flock that fails for want of locks on this file system, not because
// another program holds one.
bool no_locks_here(int error) { return error != EWOULDBLOCK && error != EINTR; }
}  // namespace

GraphLock::Attempt GraphLock::lock_open_file(int descriptor, Purpose purpose) {
    const bool exclusive = purpose == Purpose::write || writable_;
    if (::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        shared_ = !exclusive;
        return {Outcome::held, {}};
    }
    const int error = errno;
    // Whoever holds the lock owns the file now, even one this call created
    // a moment ago: it is left alone.
    if (!no_locks_here(error)) return {Outcome::in_use, Result::system_failure(error)};
    flock_failure_ = Result::system_failure(error);
    shared_ = !exclusive;
    if (!exclusive) return {Outcome::held, {}};  // a reader keeps no writer out
    const LockFile::Attempt stand_in = lock_file_.acquire(name_);
    switch (stand_in.outcome) {
    case LockFile::Outcome::held: return {Outcome::held, {}};
    case LockFile::Outcome::in_use: return {Outcome::in_use, stand_in.reason};
    case LockFile::Outcome::refused: break;
    }
    const Result why = stand_in.reason.with_context("flock is not supported here (" + flock_failure_.reason() +
                                                    ") and no lock file can stand in: ");
    if (purpose == Purpose::write) return {Outcome::refused, why};
    // Never written unlocked: it is only read.
    writable_ = false;
    write_access_ = why;
    shared_ = true;
    return {Outcome::held, {}};
}

GraphLock::Attempt GraphLock::acquire(const std::string& file_name, bool create, Purpose purpose) {
    release();
    name_ = file_name;
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        OpenedFile file = open_lock_file(file_name, create);
        if (file.descriptor < 0) {
            if (file.again) continue;
            return file.failure;
        }
        // Read-only (another user's graph, a read-only directory or file
        // system, a file with other names): it can still be shown.
        write_access_ = may_write(file.descriptor, file_name);
        writable_ = write_access_.ok();
        Attempt locked = lock_open_file(file.descriptor, purpose);
        if (locked.outcome != Outcome::held) {
            // A record made just now for a lock that cannot be had holds
            // nothing; one another program holds the lock on is its own.
            if (locked.outcome == Outcome::refused && file.created) (void)::unlink(file_name.c_str());
            ::close(file.descriptor);
            release();
            return locked;
        }
        if (!still_named(file.descriptor, file_name)) {
            ::close(file.descriptor);
            release();
            name_ = file_name;
            continue;
        }
        descriptor_ = file.descriptor;
        created_ = file.created;
        return {Outcome::held, {}};
    }
    release();
    return {Outcome::in_use, Result::failure(0, file_name + " keeps being replaced")};
}

Result GraphLock::renamed(const std::string& new_name) {
    name_ = new_name;
    if (!lock_file_.held()) return {};
    return lock_file_.follow(new_name);
}

Result GraphLock::open_stream(BinaryFile& stream) const {
    if (descriptor_ < 0) return Result::failure(0, "it is not locked");
    // Opened by name, and used only when it is the very file locked.
    int descriptor = -1;
    if (Result opened = open_regular_file(name_, writable_ ? O_RDWR : O_RDONLY, descriptor); !opened) return opened;
    struct stat opened {
    }, locked{};
    if (::fstat(descriptor, &opened) != 0 || ::fstat(descriptor_, &locked) != 0 || opened.st_dev != locked.st_dev ||
        opened.st_ino != locked.st_ino) {
        ::close(descriptor);
        return Result::failure(0, "it was replaced by another file");
    }
    return stream.adopt(descriptor, name_, writable_ ? "r+b" : "rb");
}

Result GraphLock::lock_new_file(int descriptor, int& locked) {
    locked = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (locked < 0) return Result::system_failure(errno);
    // Nobody else knows the file yet: the lock is had at once, and a file
    // system without locks leaves it unlocked, as acquire() does.
    if (::flock(locked, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        const int error = errno;
        ::close(locked);
        locked = -1;
        return Result::system_failure(error);
    }
    return {};
}

void GraphLock::adopt(int locked, const std::string& file_name) {
    release();
    descriptor_ = locked;
    name_ = file_name;
    writable_ = ::access(file_name.c_str(), W_OK) == 0;
    write_access_ = writable_ ? Result() : Result::system_failure(errno);
}

void GraphLock::adopt_stand_in(LockFile&& stand_in, Result flock_failure) {
    lock_file_ = std::move(stand_in);
    flock_failure_ = std::move(flock_failure);
}

Result GraphLock::remove_and_release() {
    Result removed;
    if (descriptor_ >= 0 && ::unlink(name_.c_str()) != 0) removed = Result::system_failure(errno);
    release();
    return removed;
}

void GraphLock::release() {
    if (descriptor_ >= 0) ::close(descriptor_);
    lock_file_.release();
    descriptor_ = -1;
    writable_ = false;
    shared_ = false;
    created_ = false;
    write_access_ = Result();
    flock_failure_ = Result();
}

std::string lock_stand_in_notice(const GraphLock& lock) {
    return "Locks are not supported here (flock: " + lock.flock_failure().reason() + "); the lock file " +
           lock.stand_in() + " keeps other programs from writing " + lock.name() + " while this one does.";
}

}  // namespace orv
