/*
 * Turns palette text into colours and fits them to the editable entries. read_palette_colours
 * loads the file and parse_palette_text strips its marks, refuses binary data, picks the format
 * and hands the lines to parse_lines. Problems travel as strings, an empty one meaning success,
 * and each level puts its own context in front: first the line number, then the path. fit_colours
 * is a separate step, which spreads or samples the colours into 250 slots before
 * set_editable_colours copies them into a Palette.
 */
#include "palette/palette_import.h"

#include <algorithm>
#include <cstdlib>

#include "palette/editor_internal.h"
#include "storage/named_file.h"

namespace orv {

namespace {
constexpr std::string_view gimp_header = "GIMP Palette";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr char dos_end_of_file = '\x1A';

// A carriage return is not a blank here: trimmed takes it off the ends of a line, and inside a
// line it counts as part of a word.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (is_blank(line.front()) || line.front() == '\r')) line.remove_prefix(1);
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The next blank-delimited word of line, taken off its front.
std::string_view next_word(std::string_view& line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    size_t end = 0;
    while (end < line.size() && !is_blank(line[end])) ++end;
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

// A control byte that no text file holds, as a problem, or empty.
std::string binary_problem(std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control bytes; accented colour names must pass.
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') continue;
        return text_format("it is not a text file (byte 0x%02X at offset %zu)", byte, at);
    }
    return {};
}

// A colour component: digits only (leading zeros allowed), at most 255.
bool parse_component(std::string_view word, int& value) {
    if (word.empty()) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    while (word.size() > 1 && word.front() == '0') word.remove_prefix(1);
    // Checked after the leading zeros are gone, so "000255" gives 255, while a long run of digits
    // is refused before it could overflow the int.
    if (word.size() > 3) return false;
    value = 0;
    for (char c : word) value = value * 10 + (c - '0');
    return value <= 255;
}

// Chooses the wording once parse_component has refused a word: "300" and "-5" are numbers out of
// range, "12a" is no number at all. The optional sign is accepted for that reason.
bool all_digits(std::string_view word) {
    if (!word.empty() && (word.front() == '-' || word.front() == '+')) word.remove_prefix(1);
    if (word.empty()) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    return true;
}

// One colour line: the colour, or the problem (without the line number).
std::string parse_colour_line(std::string_view line, Rgb& colour) {
    constexpr std::string_view expected = "expected three numbers from 0 to 255 (red green blue), found ";
    constexpr size_t longest_shown = 20;
    // The channels are written as they are read, so a line that fails at its third number leaves
    // colour half filled; the caller must drop it then.
    uint8_t* channels[3] = {&colour.red, &colour.green, &colour.blue};
    for (int index = 0; index < 3; ++index) {
        const std::string_view word = next_word(line);
        if (word.empty()) return std::string(expected) + (index == 0 ? "none" : text_format("only %d", index));
        int value = 0;
        if (parse_component(word, value)) {
            *channels[index] = static_cast<uint8_t>(value);
            continue;
        }
        // Cut to 20 bytes so that a very long word cannot swell the one-line message.
        const std::string shown(word.substr(0, longest_shown));
        if (all_digits(word)) return shown + " is not a colour component (0 to 255)";
        return std::string(expected) + "\"" + shown + "\"";
    }
    return {};
}

// A GIMP header line: a word ending in ':' (Name:, Columns:, ...).
bool is_header_line(std::string_view line) {
    // line is a copy, so taking its first word leaves the caller's line whole. A colon by itself
    // is no header, and neither is "Columns:16", whose word does not end in the colon.
    std::string_view word = next_word(line);
    return word.size() > 1 && word.back() == ':' &&
           ((word.front() >= 'A' && word.front() <= 'Z') || (word.front() >= 'a' && word.front() <= 'z'));
}

// The lines after the format's own first line, if any.
ImportedColours parse_lines(std::string_view text, bool gimp) {
    ImportedColours result;
    size_t line_number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Without a final newline the rest of the text is the last line; taking off end + 1 would
        // then be wrong, as end is npos.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before any line is skipped, so that reported numbers match the file's lines,
        // with comments, blank lines and the GIMP header included.
        ++line_number;
        if (gimp && line_number == 1) continue;  // the header, checked already
        if (line.empty() || line.front() == '#' || (!gimp && line.front() == ';')) continue;
        // Headers end at the first colour. A later "Name:" line goes to parse_colour_line and
        // fails the file.
        if (gimp && result.colours.empty() && is_header_line(line)) continue;
        Rgb colour;
        if (std::string problem = parse_colour_line(line, colour); !problem.empty()) {
            // One bad line refuses the file, so no partial list goes out beside a problem.
            result.colours.clear();
            result.problem = text_format("line %zu: ", line_number) + problem;
            return result;
        }
        result.colours.push_back(colour);
    }
    if (result.colours.empty()) result.problem = "it holds no colours";
    return result;
}
}  // namespace

ImportedColours parse_palette_text(std::string_view text, bool named_gpl) {
    // Both marks must go before the checks below: the byte-order mark would keep the first line
    // from equalling the GIMP header, and Ctrl-Z is a control byte that binary_problem refuses.
    if (text.substr(0, byte_order_mark.size()) == byte_order_mark) text.remove_prefix(byte_order_mark.size());
    while (!text.empty() && text.back() == dos_end_of_file) text.remove_suffix(1);
    if (std::string problem = binary_problem(text); !problem.empty()) return ImportedColours{{}, problem};
    const bool gimp = trimmed(text.substr(0, text.find('\n'))) == gimp_header;
    if (named_gpl && !gimp)
        return ImportedColours{{}, "it does not start with the line \"GIMP Palette\" that a .gpl file starts with"};
    return parse_lines(text, gimp);
}

std::string expand_home(const std::string& path) {
    // "~name/x" is not expanded and stays an ordinary relative path.
    if (path != "~" && path.rfind("~/", 0) != 0) return path;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return path;
    return std::string(home) + path.substr(1);
}

ImportedColours read_palette_colours(const std::string& path) {
    const std::string expanded = expand_home(path);
    std::string text;
    // Messages here and below quote path as the user typed it, not the expanded form.
    if (Result read = read_named_file(expanded, palette_text_limit, text); !read)
        return ImportedColours{{}, path + ": " + read.reason()};
    // The comparison is case-sensitive: "X.GPL" is not held to the header, though it is still read
    // as GIMP's if it has one.
    const bool named_gpl = expanded.size() >= 4 && expanded.compare(expanded.size() - 4, 4, ".gpl") == 0;
    ImportedColours colours = parse_palette_text(text, named_gpl);
    if (!colours.ok()) colours.problem = path + ": " + colours.problem;
    return colours;
}

namespace {
// Fewer colours than slots: colour k stands in slot round(k * last / (count - 1))
// and the slots between two colours are ramped as the range blend ramps.
std::vector<Rgb> spread(const std::vector<Rgb>& colours, size_t slot_count) {
    // Needs at least one colour and fewer colours than slots. A single colour is handled apart,
    // since anchor divides by count - 1.
    const size_t count = colours.size();
    if (count == 1) return std::vector<Rgb>(slot_count, colours.front());
    std::vector<Rgb> slots;
    slots.reserve(slot_count);
    const size_t last_slot = slot_count - 1;
    // Adding half the divisor rounds to the nearest slot in whole numbers. Three colours in 250
    // slots stand at 0, 125 and 249: for k = 1, (2 * 249 + 2) / 4 = 125.
    auto anchor = [&](size_t k) { return (2 * k * last_slot + (count - 1)) / (2 * (count - 1)); };
    for (size_t k = 0; k + 1 < count; ++k) {
        const Rgb& from = colours[k];
        const Rgb& to = colours[k + 1];
        // At least 1, because with fewer colours than slots the anchors lie more than one slot
        // apart before rounding.
        const int intervals = static_cast<int>(anchor(k + 1) - anchor(k));
        const BlendDivision red = blend_division(from.red, to.red, intervals);
        const BlendDivision green = blend_division(from.green, to.green, intervals);
        const BlendDivision blue = blend_division(from.blue, to.blue, intervals);
        // The colour itself in its own slot, the ramp in the slots after it
        // (the blend's formula holds from position 1 on).
        slots.push_back(from);
        for (int position = 1; position < intervals; ++position)
            slots.push_back(Rgb{blend_value(from.red, red, position), blend_value(from.green, green, position),
                                blend_value(from.blue, blue, position)});
    }
    // Each pair above fills its slots up to, but not including, the second colour's. In the
    // three-colour example that is 125 + 124 slots, and this one makes 250.
    slots.push_back(colours.back());
    return slots;
}

// As many colours as slots or more: slot j takes colour round(j * (count - 1) / last).
std::vector<Rgb> sample(const std::vector<Rgb>& colours, size_t slot_count) {
    std::vector<Rgb> slots(slot_count);
    const size_t last_slot = slot_count - 1, count = colours.size();
    // Rounded as in spread. With 500 colours for 250 slots, slot 1 takes colour (998 + 249) / 498
    // = 2 and slot 249 takes colour 499. With equal counts each slot takes the colour of its own
    // number. A single slot would divide by zero, so it takes the first colour.
    for (size_t slot = 0; slot < slot_count; ++slot)
        slots[slot] = last_slot == 0 ? colours.front()
                                     : colours[(2 * slot * (count - 1) + last_slot) / (2 * last_slot)];
    return slots;
}
}  // namespace

std::vector<Rgb> fit_to_slots(const std::vector<Rgb>& colours, size_t slot_count) {
    if (colours.empty()) return std::vector<Rgb>(slot_count);
    // Must come before the calls below, where slot_count - 1 would wrap around at zero.
    if (slot_count == 0) return {};
    return colours.size() < slot_count ? spread(colours, slot_count) : sample(colours, slot_count);
}

EditableColours fit_colours(const std::vector<Rgb>& colours) {
    EditableColours fitted{};
    const std::vector<Rgb> slots = fit_to_slots(colours, fitted.size());
    // fit_to_slots returns exactly as many colours as it was asked for, so the copy fills the
    // array and cannot overrun it.
    std::copy(slots.begin(), slots.end(), fitted.begin());
    return fitted;
}

void set_editable_colours(Palette& palette, const EditableColours& colours) {
    std::copy(colours.begin(), colours.end(), palette.begin() + first_editable_entry);
}

EditableColours editable_colours(const Palette& palette) {
    EditableColours colours{};
    std::copy_n(palette.begin() + first_editable_entry, colours.size(), colours.begin());
    return colours;
}

}  // namespace orv
