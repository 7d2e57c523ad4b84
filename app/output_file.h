// OutputFile: a file that appears under its name only once it is whole.
// open() refuses a name that is taken (unless replacing is allowed) or a
// directory, and creates a fresh temporary file beside it, in the same
// directory (O_EXCL, never through a symbolic link); everything is written
// there. commit() flushes it to the disk and renames it to the name, in one
// step: without replacing, a name taken meanwhile still makes it fail; with
// replacing, a symbolic link at the name is replaced itself, not followed.
// Until then, and whenever it fails, the name is untouched, and the
// temporary file is removed by discard() or the destructor.
#pragma once

#include <cstdio>
#include <string>

namespace orv {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with the reason in words ("spiral.png exists", "cannot create
    // a file in /x: Permission denied").
    [[nodiscard]] bool open(const std::string& name, bool replace, std::string& reason);
    std::FILE* stream() { return stream_; }
    // The temporary file's path while it exists.
    const std::string& temporary_path() const { return temporary_; }
    [[nodiscard]] bool commit(std::string& reason);
    void discard();
    // Whether the last open() or commit() failed because the name was taken.
    bool name_taken() const { return name_taken_; }

private:
    std::string name_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool replace_ = false;
    bool name_taken_ = false;
};

}  // namespace orv
