/*
 * Writes a file under a temporary name and gives it its real name at the end. Two members carry
 * the state: stream_ is set while the file is open for writing, temporary_ while there is a
 * temporary file to remove. open() sets both, commit() clears stream_ before the rename and
 * temporary_ after it, and discard() cleans up whatever is still set, so a failing path can call
 * it at whatever stage it has reached.
 */
#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv {

namespace {
std::string reason_for(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Renames without ever replacing what is at `to`: the kernel's
// no-replace rename, or where the file system lacks it a hard link
// (which fails on a taken name too) and the removal of the old name.
int rename_without_replacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These three errors mean the no-replace flag is not supported; others, EEXIST among them, go
    // back with errno intact, from which commit() tells a taken name.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}
}  // namespace

bool OutputFile::open(const std::string& name, bool replace, std::string& reason) {
    discard();
    name_taken_ = false;
    if (name.empty()) {
        reason = "no file name given";
        return false;
    }
    struct stat status {};
    // lstat looks at a symbolic link itself, so even a dangling link counts as a taken name.
    if (lstat(name.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            reason = name + " is a directory";
            return false;
        }
        if (!replace) {
            name_taken_ = true;
            reason = name + " exists";
            return false;
        }
    } else if (errno != ENOENT) {
        reason = reason_for("cannot write " + name, errno);
        return false;
    }

    const size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        reason = name + " names no file";
        return false;
    }
    // A hidden name of its own in the same directory, so that the rename
    // stays on one file system; short enough for any name the target has.
    const std::string prefix = (directory == "/" ? "" : directory) + "/." + base.substr(0, 200) + "." +
                               std::to_string(static_cast<long>(getpid())) + ".";
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        // For out/a.png, process 4321 and attempt 0 this is out/.a.png.4321.0.part; if that name
        // is in use (EEXIST), attempt 1 follows.
        temporary_ = prefix + std::to_string(attempt) + ".part";
        descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        reason = reason_for("cannot create a file in " + directory, errno);
        temporary_.clear();
        return false;
    }
    stream_ = fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        // The reason is built first, since closing and unlinking may change errno. A failed fdopen
        // leaves the descriptor to the caller, and discard() knows only stream_.
        reason = reason_for("cannot write " + name, errno);
        ::close(descriptor);
        discard();
        return false;
    }
    name_ = name;
    replace_ = replace;
    return true;
}

bool OutputFile::commit(std::string& reason) {
    if (stream_ == nullptr) {
        reason = "nothing to write";
        return false;
    }
    bool written = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    int error = errno;
    // fclose gives up the stream even when it fails, so stream_ is cleared either way, or
    // discard() would close it twice. Its error counts only if nothing failed before, so the first
    // cause is reported.
    if (std::fclose(stream_) != 0 && written) {
        written = false;
        error = errno;
    }
    stream_ = nullptr;
    if (!written) {
        reason = reason_for("cannot write " + name_, error);
        discard();
        return false;
    }
    int renamed = replace_ ? std::rename(temporary_.c_str(), name_.c_str())
                           : rename_without_replacing(temporary_.c_str(), name_.c_str());
    if (renamed != 0) {
        name_taken_ = errno == EEXIST;
        reason = name_taken_ ? name_ + " exists" : reason_for("cannot write " + name_, errno);
        discard();
        return false;
    }
    // An empty temporary_ keeps discard() from unlinking a name this object no longer owns.
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace orv
