// LockFile: an exclusive lock where the file system has no flock(2) (NFS
// mounted without locks, some FUSE file systems). The lock is a file of its
// own beside the file it guards, ".<file>.lock", created new (O_CREAT |
// O_EXCL) and holding its owner's process ID and host (storage/
// process_owner.h). Whoever makes it holds the lock until it removes it;
// another program finds it there and is told the file is in use.
//
// Unlike flock, such a lock outlives a program that is killed. A lock file
// whose owner is gone from this host is taken over: it is first renamed to
// a name of the taker's own, which only one taker can do, then checked to be
// the very file found stale, removed, and made anew. A lock file of another
// host is never taken over (whether its owner runs cannot be told here).
#pragma once

#include <sys/types.h>

#include <string>

#include "storage/result.h"

namespace orv {

class LockFile {
public:
    enum class Outcome {
        held,     // the lock file is this program's
        in_use,   // another program's (reason: whose)
        refused,  // it cannot be made or looked at (reason: why)
    };
    struct Attempt {
        Outcome outcome = Outcome::refused;
        Result reason;
    };

    LockFile() = default;
    ~LockFile() { release(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // The lock (and the duty to remove its file) goes to the new owner.
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;

    // The lock file's name for a file of the current directory.
    static std::string name_for(const std::string& guarded_file);

    [[nodiscard]] Attempt acquire(const std::string& guarded_file);
    bool held() const { return descriptor_ >= 0; }
    const std::string& path() const { return path_; }
    // The guarded file has been given another name: the lock file follows
    // it, never over a lock file that is there. On failure it keeps its
    // name, and it is still held.
    Result follow(const std::string& new_guarded_file);
    // Removes the lock file, when it is still this program's own.
    void release();

private:
    int descriptor_ = -1;
    std::string path_;
};

}  // namespace orv
