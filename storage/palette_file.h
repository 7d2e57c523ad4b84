// The palette file of a graph ("<name>.rgb"): exactly 768 bytes, entry 0
// first, red, green and blue per entry, no header. What the colours mean is
// the palette's business; storage moves the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/graph_params.h"
#include "storage/result.h"

namespace orv {

using PaletteBytes = std::array<uint8_t, palette_bytes>;

// Reads the file ("rb"): got is the number of bytes it held, up to 768. A
// missing file fails with ENOENT; a file that is there but cannot be used
// (no regular file, not readable) fails with the reason.
Result read_palette_file(const std::string& file_name, PaletteBytes& bytes, size_t& got);

// Writes the 768 bytes as the palette file's whole content, through a new
// temporary file beside it that then takes its place (storage/whole_file.h),
// so a write that fails half-way never costs the colours saved before. Only
// a regular file of one name that this user may write is replaced; a link,
// FIFO, device, a file with other names or one this user may not write in
// its place is refused with the reason. On failure
// nothing of this write is left behind. A temporary file that an earlier
// save left when it was killed goes first.
Result write_palette_file(const std::string& file_name, const PaletteBytes& bytes);

}  // namespace orv
