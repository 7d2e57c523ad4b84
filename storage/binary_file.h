// BinaryFile: a regular file of the current directory opened in binary mode
// with a C stdio mode ("rb", "rb+", "wb", "wb+"). Every operation says
// whether it worked; error() gives the reason in words for messages.
//
// Only regular files are opened: a symbolic link is never followed, and a
// FIFO, device, socket or directory in the file's place is refused with a
// reason, without blocking (the file is opened non-blocking and checked with
// fstat before anything else is done with it). "wb" and "wb+" create the
// file when it is missing and empty it only once it has shown itself to be
// a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orv {

class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile() { (void)close(); }
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;

    [[nodiscard]] bool open(const std::string& name, const char* mode);
    // Takes a file already open (and checked) as descriptor, with the stdio
    // mode it was opened for; the descriptor belongs to this file afterwards.
    [[nodiscard]] bool adopt(int descriptor, const std::string& name, const char* mode);
    bool is_open() const { return file_ != nullptr; }
    // Reads up to count bytes; returns how many were read.
    [[nodiscard]] size_t read(uint8_t* bytes, size_t count);
    // Writes all bytes and pushes them to the operating system; false if not all went.
    [[nodiscard]] bool write(const uint8_t* bytes, size_t count);
    // Writes at an absolute offset, leaving the stream position where it was.
    [[nodiscard]] bool write_at(long offset, const uint8_t* bytes, size_t count);
    [[nodiscard]] bool seek(long offset);
    long tell();
    // Size of the file in bytes, or -1.
    long size();
    // True when the file no longer has a name in any directory (it was
    // removed, or its directory was).
    bool removed();
    // Forces what was written onto the storage device.
    [[nodiscard]] bool sync();
    // Cuts the file to the given length.
    [[nodiscard]] bool truncate(long length);
    [[nodiscard]] bool close();
    const std::string& name() const { return name_; }
    // The reason of the last failure, in words, and its errno value (0 when
    // the file is there but is not a regular file).
    const std::string& error() const { return error_; }
    int error_number() const { return error_number_; }
    std::FILE* stream() { return file_; }

private:
    void fail();
    std::FILE* file_ = nullptr;
    std::string name_;
    std::string error_;
    int error_number_ = 0;
};

// Opens name without following a symbolic link and without blocking, with
// the open(2) flags given (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added),
// and checks that it is a regular file; O_NONBLOCK is cleared again before
// the descriptor is returned. Returns -1 with reason (and errno) set when it
// cannot be opened or is no regular file; nothing is truncated here.
int open_regular_file(const std::string& name, int flags, std::string& reason);

// Why the file at name is not one Orvantis uses ("it is a symbolic link;
// only regular files are used"), or an empty text when it is a regular file
// or missing.
std::string irregular_file_reason(const std::string& name);

}  // namespace orv
