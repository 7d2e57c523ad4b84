// The built-in palettes: the default colours first, then gradients of our
// own, computed, for entries 1 to 250.
//
// Each gradient is a closed loop of key colours spread by the range blend's
// arithmetic over 83 entries and repeated three times over entries 1 to 249
// (249 is 3 x 83), so that neighbouring entries differ little everywhere, entry 249
// runs on smoothly into entry 1 (a deep graph's colours go round
// 1 + (count - 1) mod 249, and cycling rotates the same entries), and the
// low entries, where most of a view at a high multiplier falls, already go
// through the whole loop. Entry 250, the points that reach the limit, is
// black in every gradient.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "palette/palette_import.h"

namespace orv {

size_t builtin_palette_count();
// Index 0 is "default": entries 1 to 250 of the default palette.
std::string_view builtin_palette_name(size_t index);
EditableColours builtin_palette_colours(size_t index);
// The palette of that name, in any case; nothing for another name.
std::optional<EditableColours> builtin_palette(std::string_view name);
// The names in order, for messages: "default, ember, ...".
std::string builtin_palette_list();

}  // namespace orv
