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
      position_(std::exchange(other.position_, -1)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        (void)close();  // as the destructor does: a file replaced is let go
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
        position_ = std::exchange(other.position_, -1);
    }
    return *this;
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

// A stream operation on a file that is not open.
Result not_open() { return Result::system_failure(EBADF); }

// The descriptor is the caller's again: a failed check closes it here.
Result close_and_fail(int descriptor, Result failure) {
    ::close(descriptor);
    return failure;
}
}  // namespace

const char* const other_names_reason = "it has other names (hard links); a file with other names is never written";

std::string irregular_file_reason(const std::string& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    return kind_reason(status.st_mode);
}

Result open_regular_file(const std::string& name, int flags, int& descriptor) {
    descriptor = -1;
    // Something other than a regular file is refused before it is opened at
    // all (opening a device can do things); the checks after the open
    // close the gap of a file swapped in between.
    if (std::string irregular = irregular_file_reason(name); !irregular.empty()) return Result::failure(0, irregular);
    const int opened = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (opened < 0) {
        const int error = errno;
        // A link swapped in makes the open fail (ELOOP): say what stands there.
        if (std::string irregular = irregular_file_reason(name); !irregular.empty())
            return Result::failure(0, irregular);
        return Result::system_failure(error);
    }
    struct stat status {};
    if (::fstat(opened, &status) != 0) return close_and_fail(opened, Result::system_failure(errno));
    if (!S_ISREG(status.st_mode)) return close_and_fail(opened, Result::failure(0, kind_reason(status.st_mode)));
    // Written through, a file with other names would change under those
    // names too, wherever they are.
    if ((flags & O_ACCMODE) != O_RDONLY && status.st_nlink > 1)
        return close_and_fail(opened, Result::failure(0, other_names_reason));
    // A regular file never blocks; reads and writes wait as usual from here on.
    const int file_flags = ::fcntl(opened, F_GETFL);
    if (file_flags < 0 || ::fcntl(opened, F_SETFL, file_flags & ~O_NONBLOCK) != 0)
        return close_and_fail(opened, Result::system_failure(errno));
    descriptor = opened;
    return {};
}

Result BinaryFile::open(const std::string& name, const char* mode) {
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
        return Result::system_failure(EINVAL);
    }
    int descriptor = -1;
    if (Result opened = open_regular_file(name, flags, descriptor); !opened) return opened;
    // Emptied only now that it is known to be a regular file of its own.
    if (empty_it && ::ftruncate(descriptor, 0) != 0) return close_and_fail(descriptor, Result::system_failure(errno));
    Result adopted = adopt(descriptor, name, stream_mode);
    if (adopted) position_ = 0;  // opened just now: at the start
    return adopted;
}

Result BinaryFile::adopt(int descriptor, const std::string& name, const char* mode) {
    (void)close();
    name_ = name;
    errno = 0;
    file_ = ::fdopen(descriptor, mode);
    if (file_ == nullptr) return close_and_fail(descriptor, Result::system_failure(errno));
    position_ = -1;  // wherever the descriptor stood
    return {};
}

Result BinaryFile::read(uint8_t* bytes, size_t count, size_t& got) {
    got = 0;
    if (file_ == nullptr) return not_open();
    errno = 0;
    got = std::fread(bytes, 1, count, file_);
    if (got < count && std::ferror(file_)) {
        Result failure = Result::system_failure(errno);
        std::clearerr(file_);
        position_ = -1;
        return failure;
    }
    if (position_ >= 0) position_ += static_cast<long>(got);
    return {};
}

Result BinaryFile::write(const uint8_t* bytes, size_t count) {
    if (file_ == nullptr) return not_open();
    errno = 0;
    if (std::fwrite(bytes, 1, count, file_) == count && std::fflush(file_) == 0) {
        if (position_ >= 0) position_ += static_cast<long>(count);
        return {};
    }
    Result failure = Result::system_failure(errno);
    std::clearerr(file_);
    position_ = -1;  // some of it may have gone
    return failure;
}

Result BinaryFile::write_at(long offset, const uint8_t* bytes, size_t count) {
    if (file_ == nullptr) return not_open();
    if (std::fflush(file_) != 0) return Result::system_failure(errno);
    const int fd = fileno(file_);
    size_t done = 0;
    while (done < count) {
        const ssize_t written = ::pwrite(fd, bytes + done, count - done,
                                         static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Result::system_failure(errno);
        if (written == 0) return Result::system_failure(ENOSPC);
        done += static_cast<size_t>(written);
    }
    return {};
}

Result BinaryFile::seek(long offset) {
    if (file_ == nullptr) return not_open();
    if (std::fseek(file_, offset, SEEK_SET) != 0) {
        position_ = -1;
        return Result::system_failure(errno);
    }
    position_ = offset;
    return {};
}

Result BinaryFile::tell(long& position) {
    position = -1;
    if (file_ == nullptr) return not_open();
    if (position_ >= 0) {
        position = position_;
        return {};
    }
    position = std::ftell(file_);
    if (position < 0) return Result::system_failure(errno);
    position_ = position;
    return {};
}

Result BinaryFile::size(long& bytes) {
    bytes = -1;
    if (file_ == nullptr) return not_open();
    // What the stream holds back counts: it goes to the file first.
    if (std::fflush(file_) != 0) return Result::system_failure(errno);
    struct stat status {};
    if (::fstat(fileno(file_), &status) != 0) return Result::system_failure(errno);
    bytes = static_cast<long>(status.st_size);
    return {};
}

bool BinaryFile::removed() {
    if (file_ == nullptr) return false;
    struct stat status {};
    return ::fstat(fileno(file_), &status) == 0 && status.st_nlink == 0;
}

Result BinaryFile::sync() {
    if (file_ == nullptr) return not_open();
    errno = 0;
    if (std::fflush(file_) == 0 && ::fdatasync(fileno(file_)) == 0) return {};
    const int error = errno;
    // Some file systems (pipes, a few special ones) cannot sync; that is not lost data.
    if (error == EINVAL || error == EROFS) return {};
    return Result::system_failure(error);
}

Result BinaryFile::truncate(long length) {
    if (file_ == nullptr) return not_open();
    // The cut is made even when what the stream holds back cannot be
    // written (it is the cut that takes a failed write back); either
    // failure is reported.
    Result flushed = std::fflush(file_) == 0 ? Result() : Result::system_failure(errno);
    if (::ftruncate(fileno(file_), static_cast<off_t>(length)) != 0) return Result::system_failure(errno);
    return flushed;
}

Result BinaryFile::close() {
    if (file_ == nullptr) return {};
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    const int error = errno;
    file_ = nullptr;
    position_ = -1;
    if (!closed) return Result::system_failure(error);
    return {};
}

}  // namespace orv
