// Writes 8-bit indexed pictures with their 256-colour palette as PNG files
// (colour type palette, with PLTE), through libpng, row by row, top row
// first, as the rows become known, so that a picture far larger than the
// memory one wants to spend never has to be held whole. (ParallelPngStream,
// board/png_parallel.h, writes the same pictures with the compression spread
// over threads.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orv {

class PngLibrary;  // libpng's state (board/png_library.h)

// A text chunk (tEXt): keyword (1 to 79 Latin-1 characters) and text.
struct PngText {
    std::string keyword;
    std::string text;
};

// IndexedPngStream: start() writes the header, the palette (palette_rgb:
// 768 bytes, red, green and blue of entries 0 to 255) and the text chunks
// to an open file; write_row() then takes the rows from the top one
// down, each `width` bytes; finish() writes the end of the file once every
// row has been written. Each step returns false on failure (a write that
// failed, rows missing at finish) and error() says why; the stream is then
// spent. The file stays the caller's to flush and close.
class IndexedPngStream {
public:
    IndexedPngStream();
    ~IndexedPngStream();
    IndexedPngStream(const IndexedPngStream&) = delete;
    IndexedPngStream& operator=(const IndexedPngStream&) = delete;

    [[nodiscard]] bool start(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                             const std::vector<PngText>& texts = {});
    [[nodiscard]] bool write_row(const uint8_t* row);
    [[nodiscard]] bool finish();
    const std::string& error() const { return error_; }
    int rows_written() const { return rows_written_; }

private:
    bool fail(const std::string& why);
    std::unique_ptr<PngLibrary> library_;
    int width_ = 0, height_ = 0, rows_written_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace orv
