#include "palette/palette.h"

#include "app/run.h"
#include "board/board.h"
#include "storage/binary_file.h"
#include "storage/graph_names.h"

namespace orv {

Palette default_palette() {
    Palette palette{};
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

std::array<uint8_t, 768> palette_to_bytes(const Palette& palette) {
    std::array<uint8_t, 768> bytes{};
    for (size_t i = 0; i < palette.size(); ++i) {
        bytes[3 * i] = palette[i].red;
        bytes[3 * i + 1] = palette[i].green;
        bytes[3 * i + 2] = palette[i].blue;
    }
    return bytes;
}

void palette_from_bytes(Palette& palette, const uint8_t* bytes, size_t count) {
    if (count > 768) count = 768;
    for (size_t i = 0; i < count; ++i) {
        Rgb& entry = palette[i / 3];
        uint8_t value = bytes[i];
        if (i % 3 == 0) entry.red = value;
        else if (i % 3 == 1) entry.green = value;
        else entry.blue = value;
    }
}

void load_entry(Board& board, int index, const Rgb& colour) {
    board.board_set_palette_entry(static_cast<uint32_t>(index), colour.red, colour.green, colour.blue, colour.green);
}

bool read_palette_or_default(BinaryFile& stream, const std::string& file_name, Palette& palette) {
    bool from_file = stream.open(file_name, "rb");
    if (from_file) {
        // A short file fills the table only as far as it goes. A name that
        // opens but cannot be read (a directory does on Linux) counts as
        // no palette file at all.
        uint8_t bytes[768];
        size_t got = stream.read(bytes, sizeof bytes);
        from_file = stream.error().empty();
        if (from_file) palette_from_bytes(palette, bytes, got);
        stream.close();
    }
    if (!from_file) palette = default_palette();
    palette[colour_preview] = Rgb{0, 0, 0};
    return from_file;
}

void load_palette(Run& run) {
    run.file_name = graph_file_name(run.graph_name, extension_palette);
    read_palette_or_default(run.rgb_stream, run.file_name, run.palette);
    for (int i = 0; i < 255; ++i) load_entry(run.board, i, run.palette[static_cast<size_t>(i)]);
    run.board.board_set_palette_entry(colour_preview, 0, 0, 0, 0);
}

}  // namespace orv
