// The palette a picture is made with, chosen by a word on a command line
// (orvantis-png --palette): a built-in palette's name or a palette file.
#pragma once

#include <string>

#include "palette/palette.h"

namespace orv {

// choice is a built-in palette's name, in any case, or else the path of a
// palette file (.gpl or .map; see palette/palette_import.h). A name wins
// over a file of the same name in the current directory; "./NAME" reads
// the file. Entries 1 to 250 of palette take the colours; entries 0 and
// 251 to 255 stay as they are (the graph's own, or the default). On failure
// palette is unchanged and problem says why in one line, naming the
// built-in palettes when choice looks like a name rather than a path.
[[nodiscard]] bool apply_palette_choice(const std::string& choice, Palette& palette, std::string& problem);

}  // namespace orv
