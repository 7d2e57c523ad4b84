// Any bytes as a palette text file (.gpl or .map): the parser either gives
// colours or a reason, never both and never neither, and whatever it gives
// fits entries 1 to 250.
#include <string_view>

#include "palette/palette_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool named_gpl : {false, true}) {
        const ImportedColours imported = parse_palette_text(text, named_gpl);
        if (imported.ok() == imported.colours.empty()) __builtin_trap();
        if (imported.ok()) {
            const EditableColours fitted = fit_colours(imported.colours);
            if (!(fitted.front() == imported.colours.front()) || !(fitted.back() == imported.colours.back()))
                __builtin_trap();
        }
    }
    return 0;
}
