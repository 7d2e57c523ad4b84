// Writes an 8-bit indexed picture with its 256-colour palette as a PNG file
// (colour type palette, with PLTE), through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// pixels: height rows of width bytes; palette_rgb: 768 bytes, red, green and
// blue of entries 0 to 255. Returns false when the file cannot be written.
[[nodiscard]] bool write_indexed_png(const std::string& path, const uint8_t* pixels, int width, int height,
                                     const uint8_t* palette_rgb);

}  // namespace orv
