#include "storage/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "storage/binary_file.h"
#include "storage/process_owner.h"
#include "storage/whole_file.h"

namespace orv {

namespace {
// Rounds of making the lock file, looking at the one found there and taking
// over a stale one, before giving up.
constexpr int lock_rounds = 20;
// A lock file just made holds its owner a moment later: one found empty is
// looked at again after this pause, and only after all rounds is it called
// ownerless.
constexpr auto owner_pause = std::chrono::milliseconds(10);
// More than an owner line can hold.
constexpr size_t owner_line_limit = 256;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool identity_of(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

// What stands under the lock file's name.
struct FoundLock {
    enum class Kind { gone, ownerless, owned, unusable } kind = Kind::gone;
    ProcessOwner owner;
    FileIdentity identity;
    Result reason;  // unusable: why
};

FoundLock look_at(const std::string& path) {
    FoundLock found;
    int descriptor = -1;
    if (Result opened = open_regular_file(path, O_RDONLY, descriptor); !opened) {
        if (opened.error_number() != ENOENT) {
            found.kind = FoundLock::Kind::unusable;
            found.reason = opened;
        }
        return found;
    }
    struct stat status {};
    char text[owner_line_limit] = {};
    ssize_t got = -1;
    if (::fstat(descriptor, &status) == 0) got = ::read(descriptor, text, sizeof text - 1);
    const int error = errno;
    ::close(descriptor);
    if (got < 0) {
        found.kind = FoundLock::Kind::unusable;
        found.reason = Result::system_failure(error);
        return found;
    }
    found.identity = {status.st_dev, status.st_ino};
    const std::optional<ProcessOwner> owner = parse_owner_line(std::string_view(text, static_cast<size_t>(got)));
    found.kind = owner ? FoundLock::Kind::owned : FoundLock::Kind::ownerless;
    if (owner) found.owner = *owner;
    return found;
}

// Makes the lock file with this process as its owner: its descriptor, or
// -1 and the reason (EEXIST: there is one).
int make_lock_file(const std::string& path, Result& failure) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        failure = Result::system_failure(errno);
        return -1;
    }
    const std::string line = owner_line(this_process());
    int error = 0;
    errno = 0;
    if (::write(descriptor, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        error = errno != 0 ? errno : EIO;
    else if (::fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;  // a file system that cannot sync loses nothing by it
    if (error == 0) return descriptor;
    failure = Result::system_failure(error);
    (void)::unlink(path.c_str());
    ::close(descriptor);
    return -1;
}

// Takes the stale lock file found out of the way. Renaming it to a name of
// this process's own can succeed for one taker only; the file so taken is
// removed when it is the very one found stale, and put back when another
// taker made a fresh lock in its place meanwhile.
void take_over(const std::string& path, const FoundLock& stale) {
    const std::string aside = temporary_path_for(path, 0);
    FileIdentity now;
    if (aside.empty() || !identity_of(path, now) || !(now == stale.identity)) return;
    if (std::rename(path.c_str(), aside.c_str()) != 0) return;  // taken by another, or gone: look again
    FileIdentity taken;
    if (identity_of(aside, taken) && taken == stale.identity) {
        (void)::unlink(aside.c_str());
        return;
    }
    // A fresh lock file: back under its name. Should a third program have
    // made one there in the instant between, the two cannot both be put
    // right; the one taken aside stays beside it, named for this process.
    (void)rename_without_replacing(aside, path);
}

Result ownerless_reason(const std::string& path) {
    return Result::failure(0, "the lock file " + path + " names no owner; remove it when no Orvantis uses the graph");
}
}  // namespace

std::string LockFile::name_for(const std::string& guarded_file) { return "." + guarded_file + ".lock"; }

LockFile::LockFile(LockFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

LockFile::Attempt LockFile::acquire(const std::string& guarded_file) {
    release();
    const std::string path = name_for(guarded_file);
    for (int round = 0; round < lock_rounds; ++round) {
        Result failure;
        const int descriptor = make_lock_file(path, failure);
        if (descriptor >= 0) {
            descriptor_ = descriptor;
            path_ = path;
            return {Outcome::held, {}};
        }
        if (failure.error_number() != EEXIST) return {Outcome::refused, failure.with_context(path + ": ")};
        const FoundLock found = look_at(path);
        switch (found.kind) {
        case FoundLock::Kind::gone: continue;
        case FoundLock::Kind::unusable: return {Outcome::refused, found.reason.with_context(path + ": ")};
        case FoundLock::Kind::ownerless: std::this_thread::sleep_for(owner_pause); continue;
        case FoundLock::Kind::owned: break;
        }
        if (!owner_is_gone(found.owner))
            return {Outcome::in_use, Result::failure(EWOULDBLOCK, "held by process " + std::to_string(found.owner.pid) +
                                                                      " on " + found.owner.host)};
        take_over(path, found);
    }
    if (look_at(path).kind == FoundLock::Kind::ownerless) return {Outcome::refused, ownerless_reason(path)};
    return {Outcome::in_use, Result::failure(EWOULDBLOCK, path + " keeps changing")};
}

Result LockFile::follow(const std::string& new_guarded_file) {
    if (descriptor_ < 0) return Result::failure(0, "no lock file is held");
    const std::string new_path = name_for(new_guarded_file);
    if (Result moved = rename_without_replacing(path_, new_path); !moved) return moved;
    path_ = new_path;
    return {};
}

void LockFile::release() {
    if (descriptor_ < 0) return;
    // Removed only while the name still leads to this program's own file.
    struct stat held {
    }, named{};
    if (::fstat(descriptor_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        (void)::unlink(path_.c_str());
    ::close(descriptor_);
    descriptor_ = -1;
    path_.clear();
}

}  // namespace orv
