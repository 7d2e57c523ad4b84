#include "storage/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orv {

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      error_(std::move(other.error_)),
      error_number_(other.error_number_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        (void)close();  // as the destructor does: a file replaced is let go
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
        error_ = std::move(other.error_);
        error_number_ = other.error_number_;
    }
    return *this;
}

void BinaryFile::fail() {
    error_number_ = errno;
    error_ = errno != 0 ? std::strerror(errno) : "unknown error";
}

namespace {
// What a file that is not a regular file is, for messages.
const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}
std::string kind_reason(mode_t mode) { return std::string("it is ") + kind_of(mode) + "; only regular files are used"; }
}  // namespace

std::string irregular_file_reason(const std::string& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    return kind_reason(status.st_mode);
}

int open_regular_file(const std::string& name, int flags, std::string& reason) {
    // Something other than a regular file is refused before it is opened at
    // all (opening a device can do things); the checks after the open
    // close the gap of a file swapped in between.
    reason = irregular_file_reason(name);
    if (!reason.empty()) {
        errno = 0;
        return -1;
    }
    int descriptor = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        int saved = errno;
        reason = irregular_file_reason(name);
        if (reason.empty()) reason = std::strerror(saved);
        errno = reason.rfind("it is ", 0) == 0 ? 0 : saved;
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        int saved = errno;
        reason = status.st_mode != 0 ? kind_reason(status.st_mode) : std::strerror(saved);
        ::close(descriptor);
        errno = 0;
        return -1;
    }
    // A regular file never blocks; reads and writes wait as usual from here on.
    int file_flags = ::fcntl(descriptor, F_GETFL);
    if (file_flags < 0 || ::fcntl(descriptor, F_SETFL, file_flags & ~O_NONBLOCK) != 0) {
        int saved = errno;
        reason = std::strerror(saved);
        ::close(descriptor);
        errno = saved;
        return -1;
    }
    return descriptor;
}

bool BinaryFile::open(const std::string& name, const char* mode) {
    (void)close();  // a stream reopened lets go of its old file, as fopen's callers expect
    name_ = name;
    const std::string how = mode;
    int flags = 0;
    bool empty_it = false;
    const char* stream_mode = nullptr;
    if (how == "rb") {
        flags = O_RDONLY;
        stream_mode = "rb";
    } else if (how == "rb+" || how == "r+b") {
        flags = O_RDWR;
        stream_mode = "r+b";
    } else if (how == "wb") {
        flags = O_WRONLY | O_CREAT;
        empty_it = true;
        stream_mode = "wb";
    } else if (how == "wb+" || how == "w+b") {
        flags = O_RDWR | O_CREAT;
        empty_it = true;
        stream_mode = "w+b";
    } else {
        errno = EINVAL;
        fail();
        return false;
    }
    std::string reason;
    int descriptor = open_regular_file(name, flags, reason);
    if (descriptor < 0) {
        error_number_ = errno;
        error_ = reason;
        return false;
    }
    // Emptied only now that it is known to be a regular file of its own.
    if (empty_it && ::ftruncate(descriptor, 0) != 0) {
        fail();
        ::close(descriptor);
        return false;
    }
    return adopt(descriptor, name, stream_mode);
}

bool BinaryFile::adopt(int descriptor, const std::string& name, const char* mode) {
    (void)close();
    name_ = name;
    errno = 0;
    file_ = ::fdopen(descriptor, mode);
    if (file_ == nullptr) {
        fail();
        ::close(descriptor);
        return false;
    }
    error_.clear();
    error_number_ = 0;
    return true;
}

size_t BinaryFile::read(uint8_t* bytes, size_t count) {
    if (file_ == nullptr) return 0;
    errno = 0;
    size_t got = std::fread(bytes, 1, count, file_);
    if (got < count && std::ferror(file_)) {
        fail();
        std::clearerr(file_);
    }
    return got;
}

bool BinaryFile::write(const uint8_t* bytes, size_t count) {
    if (file_ == nullptr) return false;
    errno = 0;
    bool ok = std::fwrite(bytes, 1, count, file_) == count && std::fflush(file_) == 0;
    if (!ok) {
        fail();
        std::clearerr(file_);
    }
    return ok;
}

bool BinaryFile::write_at(long offset, const uint8_t* bytes, size_t count) {
    if (file_ == nullptr) return false;
    if (std::fflush(file_) != 0) {
        fail();
        return false;
    }
    int fd = fileno(file_);
    size_t done = 0;
    while (done < count) {
        errno = 0;
        ssize_t written = ::pwrite(fd, bytes + done, count - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            fail();
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool BinaryFile::seek(long offset) {
    if (file_ == nullptr) return false;
    errno = 0;
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        fail();
        return false;
    }
    return true;
}

long BinaryFile::tell() { return file_ == nullptr ? -1 : std::ftell(file_); }

long BinaryFile::size() {
    if (file_ == nullptr) return -1;
    std::fflush(file_);
    struct stat status {};
    if (::fstat(fileno(file_), &status) != 0) {
        fail();
        return -1;
    }
    return static_cast<long>(status.st_size);
}

bool BinaryFile::removed() {
    if (file_ == nullptr) return false;
    struct stat status {};
    return ::fstat(fileno(file_), &status) == 0 && status.st_nlink == 0;
}

bool BinaryFile::sync() {
    if (file_ == nullptr) return false;
    errno = 0;
    if (std::fflush(file_) != 0 || ::fdatasync(fileno(file_)) != 0) {
        // Some file systems (pipes, a few special ones) cannot sync; that is not lost data.
        if (errno == EINVAL || errno == EROFS) return true;
        fail();
        return false;
    }
    return true;
}

bool BinaryFile::truncate(long length) {
    if (file_ == nullptr) return false;
    std::fflush(file_);
    errno = 0;
    if (::ftruncate(fileno(file_), static_cast<off_t>(length)) != 0) {
        fail();
        return false;
    }
    return true;
}

bool BinaryFile::close() {
    if (file_ == nullptr) return true;
    errno = 0;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) fail();
    return ok;
}

}  // namespace orv
