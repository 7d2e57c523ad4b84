// Reading a file the user names by its path (a palette to import): read
// only, from anywhere, and bounded in size.
//
// Contract
// - A symbolic link is followed: the file is only read, and the user named
//   it. What it leads to must be a regular file; a FIFO, device, socket or
//   directory is refused with the reason before it is opened, so nothing
//   blocks and no device is touched (the file is opened non-blocking and
//   checked again with fstat, closing the gap of a file swapped in between).
// - A file larger than max_bytes is refused whole, nothing of it is kept.
// - On failure contents is empty and the result says why.
#pragma once

#include <cstddef>
#include <string>

#include "storage/result.h"

namespace orv {

Result read_named_file(const std::string& path, size_t max_bytes, std::string& contents);

}  // namespace orv
