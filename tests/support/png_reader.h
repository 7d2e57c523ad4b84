// Reads an 8-bit indexed PNG back for tests: size, palette, text chunks and
// the indices of every row, top row first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> palette;  // red, green, blue per entry
    std::map<std::string, std::string> texts;
    std::vector<uint8_t> pixels;  // height rows of width indices, top row first

    const uint8_t* row(int line) const { return pixels.data() + static_cast<size_t>(line) * width; }
};

// Nothing when the file cannot be read or is not an 8-bit indexed PNG.
std::optional<IndexedPicture> read_indexed_png(const std::string& path);

}  // namespace orv::test
