// The libpng steps the PNG writers of this folder share, for one picture
// written to an open file: the header, the palette and the text chunks;
// rows that libpng itself filters and deflates, or whole chunks made
// elsewhere; the end. libpng reports a failure (a write that failed, memory
// that ran out) by a jump out of the step; each step catches it and returns
// false, and message() says why. Internal to board/: the writers' own
// headers (png_writer.h, png_parallel.h) are the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "board/png_writer.h"

namespace orv {

class PngLibrary {
public:
    PngLibrary();  // check ready(): libpng may not get its memory
    ~PngLibrary();
    PngLibrary(const PngLibrary&) = delete;
    PngLibrary& operator=(const PngLibrary&) = delete;

    bool ready() const;
    // Signature, IHDR (8-bit palette, no interlace), PLTE of 256 entries
    // (palette_rgb: 768 bytes) and one tEXt chunk per text.
    bool write_header(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                      const std::vector<PngText>& texts);
    // One row through libpng's own filter and deflate stream.
    bool write_row(const uint8_t* row);
    // The end of libpng's own deflate stream, and IEND.
    bool write_end();
    // One chunk whose data is `pieces` one after the other; libpng writes
    // the length, the type and the CRC.
    struct Piece {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    bool write_chunk(const char* type, std::span<const Piece> pieces);
    const char* message() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace orv
