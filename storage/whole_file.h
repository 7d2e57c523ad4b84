// WholeFile: a file that appears under its name only once it is whole.
//
// open() looks at what stands under the target's name without opening it
// (so a FIFO or a device is never opened and nothing blocks): a name that
// is free is fine; a regular file with no other name (link count 1) may be
// replaced when the caller says so; anything else is refused with the
// reason: a name that is taken (when replacing is not asked for), a
// directory, a symbolic link, a FIFO, a device or socket, or a file with
// other names (hard links), which a replacement would part from its
// content. Then it creates a new temporary file beside the target, in the
// same directory (O_CREAT | O_EXCL, never through a symbolic link), named
// with the process's ID and host:
//   .<target's name>.<pid>.<n>.<host>.part
// Before that it removes the temporary files of the same target that a
// process of this host left when it died (its ID gone), so a killed writer
// leaves nothing for good.
//
// Everything is written to stream(). commit() flushes it, syncs it to the
// disk (a failed sync is a failed write) and renames it to the target in
// one step: without replacing, a name taken meanwhile makes it fail; with
// replacing, the target is looked at once more and only a regular file of
// one name is replaced. Until then, and whenever a step fails, the target is
// untouched, and the temporary file is removed by discard() or the
// destructor.
//
// Reasons are said of the target ("it is a symbolic link; ..."), to be put
// after its name; a name that is taken fails with EEXIST.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "storage/result.h"

namespace orv {

enum class IfTargetExists : bool {
    refuse,        // a name that is taken is left alone: the write fails (EEXIST)
    replace_file,  // a regular file of one name is replaced
};

class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile() { discard(); }
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    Result open(const std::string& target, IfTargetExists if_exists);
    // The temporary file, open for writing, between open() and commit().
    std::FILE* stream() { return stream_; }
    // The temporary file's path while it exists; empty otherwise.
    const std::string& temporary_path() const { return temporary_; }
    Result commit();
    // Drops what was written: the temporary file is closed and removed.
    void discard();

private:
    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    IfTargetExists if_exists_ = IfTargetExists::refuse;
    mode_t keep_mode_ = 0;  // permissions of the file replaced; 0 for a new file
};

// The whole content of target in one step, as WholeFile writes it.
Result write_whole_file(const std::string& target, const uint8_t* bytes, size_t count, IfTargetExists if_exists);

// Removes the file at path when it is a regular file; whatever else stands
// there is not ours, and stays.
void remove_if_regular(const std::string& path);

// The name of this process's temporary file beside target for the given
// attempt, as WholeFile makes it (empty when target names no file).
std::string temporary_path_for(const std::string& target, int attempt);

// Removes every temporary file in directory that a process of this host
// left when it died (a regular file named as WholeFile names its
// temporaries, with the ID of a process that is gone), whatever its target.
void remove_stale_temporaries_in(const std::string& directory);

// Pushes the directory's entries (names made, renamed, removed) to the
// storage device. A file system that cannot sync a directory (EINVAL,
// EROFS) is no failure.
Result sync_directory(const std::string& directory);

// Renames from to to without ever replacing what stands at to (EEXIST when
// something does): the kernel's no-replace rename, or where the file system
// lacks it a hard link (which fails on a taken name too) and the removal of
// the old name. When that removal fails the new name is taken back, so
// that either the move happened or nothing did, and the reason says so.
Result rename_without_replacing(const std::string& from, const std::string& to);

}  // namespace orv
