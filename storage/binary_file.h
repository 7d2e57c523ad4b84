// BinaryFile: a regular file of the current directory opened in binary mode
// with a C stdio mode ("rb", "rb+", "wb", "wb+"). Every operation returns
// a Result: how it went, with the error number and the reason in words
// when it failed. The file keeps no failure of its own, so nothing an
// earlier operation went through can be taken for the outcome of a later one.
//
// Only regular files are opened: a symbolic link is never followed, and a
// FIFO, device, socket or directory in the file's place is refused with a
// reason, without blocking (the file is opened non-blocking and checked with
// fstat before anything else is done with it). A file with other names
// (hard links) is opened only for reading. "wb" and "wb+" create the file
// when it is missing and empty it only once it has shown itself to be a
// regular file of one name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "storage/result.h"

namespace orv {

class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile() { (void)close(); }
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;

    Result open(const std::string& name, const char* mode);
    // Takes a file already open (and checked) as descriptor, with the stdio
    // mode it was opened for; the descriptor belongs to this file afterwards.
    Result adopt(int descriptor, const std::string& name, const char* mode);
    bool is_open() const { return file_ != nullptr; }
    // Reads up to count bytes; got says how many were read (fewer at the
    // end of the file, which is no failure).
    Result read(uint8_t* bytes, size_t count, size_t& got);
    // Writes all bytes and pushes them to the operating system.
    Result write(const uint8_t* bytes, size_t count);
    // Writes at an absolute offset, leaving the stream position where it was.
    Result write_at(long offset, const uint8_t* bytes, size_t count);
    Result seek(long offset);
    // The stream position. Known without asking the system once the file was
    // opened, sought or read or written through this object, so that a
    // writer who takes the position before every write pays nothing for it.
    Result tell(long& position);
    // The size of the file in bytes.
    Result size(long& bytes);
    // True when the file no longer has a name in any directory (it was
    // removed, or its directory was).
    bool removed();
    // Forces what was written onto the storage device.
    Result sync();
    // Cuts the file to the given length.
    Result truncate(long length);
    Result close();
    const std::string& name() const { return name_; }

private:
    std::FILE* file_ = nullptr;
    std::string name_;
    long position_ = -1;  // the stream position, or -1 when it must be asked for
};

// Opens name without following a symbolic link and without blocking, with
// the open(2) flags given (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added),
// and checks that it is a regular file, and one of one name when it is
// opened for writing; O_NONBLOCK is cleared again before the descriptor is
// returned. A failure carries the system's error number, or 0 when
// something other than a regular file of one name stands under the name
// (its reason says what); nothing is truncated here.
Result open_regular_file(const std::string& name, int flags, int& descriptor);

// Why a file with other names (hard links) is not written: through it the
// file would change under its other names too.
extern const char* const other_names_reason;

// Why the file at name is not one Orvantis uses ("it is a symbolic link;
// only regular files are used"), or an empty text when it is a regular file
// or missing.
std::string irregular_file_reason(const std::string& name);

}  // namespace orv
