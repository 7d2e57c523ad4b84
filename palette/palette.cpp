/*
 * Moves the 256 colours between three forms: the Palette in memory, the 768-byte image that is
 * stored, and the board's own entries. Both readers go through read_colours, which decides between
 * the file's bytes and the default colours and blackens the preview entry. load_palette then sends
 * the result to the board, while read_palette_or_default touches no board. Saving runs the other
 * way, through palette_to_bytes.
 */
#include "palette/palette.h"

#include <cerrno>

#include "board/board.h"
#include "storage/graph_names.h"
#include "storage/palette_file.h"

namespace orv {

Palette default_palette() {
    Palette palette{};
    // Green rises as blue falls: entry 1 becomes (0, 6, 254) and entry 249 (0, 254, 6). Entry 0 is
    // left black by the value initialisation above.
    for (int i = 1; i <= 249; ++i)
        palette[static_cast<size_t>(i)] = Rgb{0, static_cast<uint8_t>(i + 5), static_cast<uint8_t>(255 - i)};
    palette[colour_limit] = Rgb{255, 0, 175};
    palette[colour_red_bar] = Rgb{255, 0, 0};
    palette[colour_green_bar] = Rgb{0, 255, 0};
    palette[colour_blue_bar] = Rgb{0, 0, 255};
    palette[colour_white] = Rgb{255, 255, 255};
    palette[colour_preview] = Rgb{0, 0, 0};
    return palette;
}

PaletteBytes palette_to_bytes(const Palette& palette) {
    PaletteBytes bytes{};
    for (size_t i = 0; i < palette.size(); ++i) {
        bytes[3 * i] = palette[i].red;
        bytes[3 * i + 1] = palette[i].green;
        bytes[3 * i + 2] = palette[i].blue;
    }
    return bytes;
}

void palette_from_bytes(Palette& palette, const uint8_t* bytes, size_t count) {
    // 768 is 3 bytes for 256 entries; a larger count would index past entry 255.
    if (count > 768) count = 768;
    for (size_t i = 0; i < count; ++i) {
        Rgb& entry = palette[i / 3];
        uint8_t value = bytes[i];
        if (i % 3 == 0) entry.red = value;
        else if (i % 3 == 1) entry.green = value;
        else entry.blue = value;
    }
}

namespace {
// Fills palette from the file as far as it goes, or with the default
// colours when it cannot be read; the read's outcome.
Result read_colours(const std::string& file_name, Palette& palette, const ReportProblem& report) {
    PaletteBytes bytes{};
    size_t got = 0;
    Result read = read_palette_file(file_name, bytes, got);
    // A graph without a palette file has the default colours, unannounced.
    if (!read && read.error_number() != ENOENT && report)
        report(file_name + " cannot be read (" + read.reason() + "); the default colours are used.");
    if (read) {
        // Entries beyond a short file keep what the caller's palette held before: with 300 bytes,
        // entries 0 to 99 are replaced and 100 to 254 stay.
        palette_from_bytes(palette, bytes.data(), got);
    } else {
        palette = default_palette();
    }
    // Done after both branches, because a full-length file brings its own bytes for this entry.
    palette[colour_preview] = Rgb{0, 0, 0};
    return read;
}
}  // namespace

void load_entry(Board& board, int index, const Rgb& colour) {
    board.board_set_palette_entry(static_cast<uint32_t>(index), colour.red, colour.green, colour.blue, colour.green);
}

bool read_palette_or_default(const std::string& file_name, Palette& palette, const ReportProblem& report) {
    return read_colours(file_name, palette, report).ok();
}

Result load_palette(Board& board, const std::string& graph_name, Palette& palette, const ReportProblem& report) {
    Result read = read_colours(graph_file_name(graph_name, extension_palette), palette, report);
    for (int i = 0; i < 255; ++i) load_entry(board, i, palette[static_cast<size_t>(i)]);
    board.board_set_palette_entry(colour_preview, 0, 0, 0, 0);
    // A graph without a palette file has the default colours: nothing was left unread.
    if (!read && read.error_number() == ENOENT) return {};
    return read;
}

bool save_palette_file(const std::string& graph_name, const Palette& palette, const ReportProblem& report) {
    const std::string file_name = graph_file_name(graph_name, extension_palette);
    const Result written = write_palette_file(file_name, palette_to_bytes(palette));
    if (written) return true;
    // Called without a test for an empty report, unlike in the readers, so callers must pass one.
    report("The colors were not saved: " + file_name + ": " + written.reason() + ".");
    return false;
}

}  // namespace orv
