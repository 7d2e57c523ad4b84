// The Palette: the program's own copy of the 256 colours, three bytes each
// (red, green, blue), 768 bytes in all; a palette file is a byte image of it.
//
// Roles: 0 black background; 1..249 iteration colours; 250 the colour of
// points that reach the limit; 251..253 the editor's red, green and blue
// value bars; 254 white for frames, the zoom box and the blend marker; 255
// the editor's preview entry, always black after loading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/palette_file.h"
#include "storage/result.h"

namespace orv {

class Board;

constexpr int palette_entries = 256;
constexpr uint8_t colour_limit = 250;  // colour of points that reach max_iter
constexpr uint8_t colour_red_bar = 251;
constexpr uint8_t colour_green_bar = 252;
constexpr uint8_t colour_blue_bar = 253;
constexpr uint8_t colour_white = 254;  // frame, separator, zoom box, blend marker
constexpr uint8_t colour_preview = 255;

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

using Palette = std::array<Rgb, palette_entries>;

Palette default_palette();
// The 768-byte file image and back; a short image fills only what it holds.
PaletteBytes palette_to_bytes(const Palette& palette);
void palette_from_bytes(Palette& palette, const uint8_t* bytes, size_t count);

// Fills palette from a palette file when it can be read, as far as the file
// goes; otherwise makes it the default palette. Entry 255 is black either
// way. Returns whether the file was used. A file that is there but cannot be
// used (not a regular file, not readable) is reported when report is given.
bool read_palette_or_default(const std::string& file_name, Palette& palette, const ReportProblem& report = {});

// Loads one entry onto the board with the green value as intensity.
void load_entry(Board& board, int index, const Rgb& colour);

// Fills palette from "<graph name>.rgb" (or the default palette when it
// cannot be opened) and loads it onto the board; entry 255 becomes black.
// A palette file that is there but cannot be used is reported when report
// is given, and the result then says why it was not read (a graph without
// one succeeds), so that colours never seen are not saved over.
Result load_palette(Board& board, const std::string& graph_name, Palette& palette, const ReportProblem& report = {});

// Writes palette to "<graph name>.rgb"; a failure is reported in one line
// ("The colors were not saved: ...") and returns false.
[[nodiscard]] bool save_palette_file(const std::string& graph_name, const Palette& palette,
                                     const ReportProblem& report);

}  // namespace orv
