/*
 * Builds named sets of 250 colours by spreading a few key colours over a loop and repeating it.
 * The table in gradients() drives the count, the names, the list and the lookup, all shifted by
 * one because index 0 stands for the default palette, which comes from default_palette() instead.
 * The key table is built at the first use and kept, while the colours are computed again at each
 * call.
 */
#include "palette/builtin_palettes.h"

#include <vector>

namespace orv {

namespace {
constexpr int loop_entries = 249;  // entries 1 to 249; 250 is the limit's colour
constexpr int loop_period = 83;    // three loops over them

struct Gradient {
    std::string_view name;
    std::vector<Rgb> keys;
};

const std::vector<Gradient>& gradients() {
    static const std::vector<Gradient> all = {
        {"ember",
         {{20, 0, 20}, {130, 10, 30}, {220, 70, 0}, {255, 170, 20}, {255, 245, 200}, {230, 120, 20}, {120, 20, 40}}},
        {"ocean",
         {{0, 10, 40},
          {0, 50, 110},
          {0, 120, 180},
          {60, 200, 230},
          {230, 250, 255},
          {130, 215, 215},
          {40, 170, 170},
          {0, 80, 100}}},
        {"twilight",
         {{20, 10, 50},
          {80, 30, 120},
          {170, 50, 140},
          {240, 100, 110},
          {255, 180, 90},
          {255, 240, 190},
          {140, 200, 220},
          {50, 90, 170}}},
        {"spectrum",
         {{255, 0, 0},
          {255, 128, 0},
          {255, 255, 0},
          {128, 255, 0},
          {0, 255, 0},
          {0, 255, 128},
          {0, 255, 255},
          {0, 128, 255},
          {0, 0, 255},
          {128, 0, 255},
          {255, 0, 255},
          {255, 0, 128}}},
        {"steel", {{10, 12, 20}, {80, 90, 110}, {170, 180, 200}, {250, 250, 255}, {170, 180, 200}, {80, 90, 110}}},
    };
    return all;
}

EditableColours gradient_colours(const Gradient& gradient) {
    const int period = loop_period;
    // One loop, closed: the first key again at its end, which belongs to
    // the next loop.
    std::vector<Rgb> keys = gradient.keys;
    keys.push_back(keys.front());
    // The fit has 84 slots, with the repeated first key in slot 83. Only slots 0 to 82 are read
    // below, so that colour does not appear twice in a row where two loops meet.
    const std::vector<Rgb> loop = fit_to_slots(keys, static_cast<size_t>(period) + 1);
    EditableColours colours{};
    // Index 0 is entry 1. Indexes 0, 83 and 166 take slot 0, and index 248 (entry 249) takes slot
    // 82, one step before the first key.
    for (int entry = 0; entry < loop_entries; ++entry)
        colours[static_cast<size_t>(entry)] = loop[static_cast<size_t>(entry % period)];
    colours[loop_entries] = Rgb{0, 0, 0};
    return colours;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    // Checking the length first keeps b[i] in range and stops "em" from matching "ember".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
}  // namespace

size_t builtin_palette_count() { return 1 + gradients().size(); }

// The view refers to a string literal, so it stays valid. An index past the last gradient makes
// at() throw std::out_of_range.
std::string_view builtin_palette_name(size_t index) {
    return index == 0 ? std::string_view("default") : gradients().at(index - 1).name;
}

EditableColours builtin_palette_colours(size_t index) {
    if (index == 0) return editable_colours(default_palette());
    return gradient_colours(gradients().at(index - 1));
}

std::optional<EditableColours> builtin_palette(std::string_view name) {
    for (size_t index = 0; index < builtin_palette_count(); ++index)
        if (same_name(name, builtin_palette_name(index))) return builtin_palette_colours(index);
    return std::nullopt;
}

std::string builtin_palette_list() {
    std::string list;
    for (size_t index = 0; index < builtin_palette_count(); ++index) {
        if (index > 0) list += ", ";
        list += builtin_palette_name(index);
    }
    return list;
}

}  // namespace orv
