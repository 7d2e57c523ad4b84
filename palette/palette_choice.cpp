/*
 * Tries the word as a built-in name first and as a file path second, and writes to palette only
 * once a complete set of colours is at hand.
 */
#include "palette/palette_choice.h"

#include "palette/builtin_palettes.h"
#include "palette/palette_import.h"

namespace orv {

bool apply_palette_choice(const std::string& choice, Palette& palette, std::string& problem) {
    problem.clear();
    if (std::optional<EditableColours> builtin = builtin_palette(choice)) {
        set_editable_colours(palette, *builtin);
        return true;
    }
    const ImportedColours imported = read_palette_colours(choice);
    if (!imported.ok()) {
        problem = imported.problem;
        // A slash or a dot marks choice as a path, where a list of names would not help.
        if (choice.find('/') == std::string::npos && choice.find('.') == std::string::npos)
            problem += " (built-in palettes: " + builtin_palette_list() + ")";
        return false;
    }
    set_editable_colours(palette, fit_colours(imported.colours));
    return true;
}

}  // namespace orv
