// Palettes from the common text formats, and fitting any number of colours
// to the entries the editor changes (1 to 250).
//
// Formats
// - GIMP palette (.gpl): the first line is "GIMP Palette"; then header lines
//   ("Name: ...", "Columns: 16", any "Word: ..." before the first colour),
//   comments starting with '#', blank lines, and colour lines.
// - Colour map (.map and any other name): colour lines, blank lines, and
//   comments starting with '#' or ';'.
// A colour line is three whole numbers from 0 to 255, red green blue,
// separated by blanks; whatever follows them (a colour's name, a comment)
// is ignored. CRLF line ends, a UTF-8 byte-order mark and a DOS end-of-file
// mark (Ctrl-Z) at the end are accepted. A file with control bytes other
// than tab, line and page ends is no text and is refused.
//
// Fitting: 250 colours fill entries 1 to 250 as they stand; fewer are
// spread over them, the first at entry 1 and the last at entry 250, the
// entries between two neighbouring colours ramped by the range blend's own
// arithmetic; more are sampled evenly, the first and the last included.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "palette/palette.h"

namespace orv {

// Entries 1 to 250: the iteration colours and the colour of the points that
// reach the limit, the part of the Palette that palettes replace.
constexpr int first_editable_entry = 1;
constexpr int editable_entries = 250;
using EditableColours = std::array<Rgb, editable_entries>;

// The largest palette file read; the common files are a few KiB.
constexpr size_t palette_text_limit = size_t{1} << 20;

// Colours read from a palette file, or why there are none.
struct ImportedColours {
    std::vector<Rgb> colours;
    std::string problem;  // empty when the colours were read
    bool ok() const { return problem.empty(); }
};

// Parses the text of a palette file. A file whose name says .gpl must start
// with the GIMP header; any file that starts with it is read as GIMP's.
ImportedColours parse_palette_text(std::string_view text, bool named_gpl);

// Reads and parses the file at path (anywhere: a file the user names; a
// leading "~/" stands for the home directory). The problem names the file.
ImportedColours read_palette_colours(const std::string& path);

// "~/x" with the home directory in place of "~"; any other path as it is.
std::string expand_home(const std::string& path);

// Any number of colours fitted to slot_count slots: fewer are spread, the
// first in the first slot and the last in the last, the slots between
// neighbours ramped as the range blend ramps; as many or more are sampled
// evenly, the first and the last included. No colours give black slots.
std::vector<Rgb> fit_to_slots(const std::vector<Rgb>& colours, size_t slot_count);

// Any number of colours fitted to entries 1 to 250.
EditableColours fit_colours(const std::vector<Rgb>& colours);

// Entries 1 to 250 of palette from colours; 0 and 251 to 255 stay.
void set_editable_colours(Palette& palette, const EditableColours& colours);
EditableColours editable_colours(const Palette& palette);

}  // namespace orv
