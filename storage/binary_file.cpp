#include "storage/binary_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orv {

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), name_(std::move(other.name_)), error_(std::move(other.error_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        (void)close();  // as the destructor does: a file replaced is let go
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
        error_ = std::move(other.error_);
    }
    return *this;
}

void BinaryFile::fail() { error_ = errno != 0 ? std::strerror(errno) : "unknown error"; }

bool BinaryFile::open(const std::string& name, const char* mode) {
    (void)close();  // a stream reopened lets go of its old file, as fopen's callers expect
    name_ = name;
    errno = 0;
    file_ = std::fopen(name.c_str(), mode);
    if (file_ == nullptr) {
        fail();
        return false;
    }
    error_.clear();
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
