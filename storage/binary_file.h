// BinaryFile: a file of the current directory opened in binary mode with a
// C stdio mode ("rb+", "wb", "rb"). Every operation says whether it worked;
// error() gives the reason in words (from errno) for messages.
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
    // Forces what was written onto the storage device.
    [[nodiscard]] bool sync();
    // Cuts the file to the given length.
    [[nodiscard]] bool truncate(long length);
    [[nodiscard]] bool close();
    const std::string& name() const { return name_; }
    // The reason of the last failure, in words.
    const std::string& error() const { return error_; }
    std::FILE* stream() { return file_; }

private:
    void fail();
    std::FILE* file_ = nullptr;
    std::string name_;
    std::string error_;
};

}  // namespace orv
