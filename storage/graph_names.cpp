/*
 * Joins graph names with their extensions and decides whether a typed name may be used. Everything
 * about characters rests on utf8_length, a strict decoder that gives 0 for malformed bytes; the
 * character lengths, the count and the tests for controls build on it. Scans by character advance
 * at least one byte even over malformed text, so they end. No state is kept between calls.
 */
#include "storage/graph_names.h"

#include <algorithm>
#include <cstdint>

namespace orv {

std::string graph_file_name(const std::string& graph_name, const char* extension) { return graph_name + extension; }

bool has_graph_extension(std::string_view path) {
    for (std::string_view extension : graph_file_extensions)
        if (path.ends_with(extension)) return true;
    return false;
}

std::optional<std::string> graph_name_problem(std::string_view name) {
    if (name.empty()) return std::string("A graph name cannot be empty.");
    if (character_count(name) > max_graph_name_length)
        return "The name is too long: at most " + std::to_string(max_graph_name_length) + " characters.";
    // front() needs the empty check above to have come first.
    if (name.front() == '.') return std::string("A graph name cannot begin with a dot.");
    for (char c : name)
        if (c == '/' || c == '\\') return std::string("A graph name cannot contain a slash.");
    // The scan goes from character start to character start, as the test needs. It comes before
    // the general control test, which would catch these too but with a less exact message.
    for (size_t at = 0; at < name.size(); at += character_length(name, at)) {
        if (bidirectional_control_length(name, at) > 0)
            return std::string("A graph name cannot contain bidirectional controls (they reorder the text around "
                               "them).");
    }
    // Printing changes a name exactly when it holds a control, so comparing is the test; a typed
    // '?' stays equal and passes.
    if (printable_name(name) != name) return std::string("A graph name cannot contain control characters.");
    return std::nullopt;
}

namespace {
bool is_continuation(std::string_view text, size_t at, uint8_t low = 0x80, uint8_t high = 0xBF) {
    // A character cut off by the end of the text fails here instead of being read past it.
    if (at >= text.size()) return false;
    auto code = static_cast<uint8_t>(text[at]);
    return code >= low && code <= high;
}

// The length of the well-formed UTF-8 character at text[at] (2 to 4), or 0.
size_t utf8_length(std::string_view text, size_t at) {
    // The callers check that at lies inside the text.
    auto lead = static_cast<uint8_t>(text[at]);
    // C0 and C1 could only start overlong forms of ASCII, so leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) return is_continuation(text, at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
        uint8_t low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return is_continuation(text, at + 1, low, high) && is_continuation(text, at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 below 90 would be overlong, and F4 above 8F would pass U+10FFFF.
        uint8_t low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return is_continuation(text, at + 1, low, high) && is_continuation(text, at + 2) &&
                       is_continuation(text, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}
}  // namespace

size_t character_length(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (static_cast<uint8_t>(text[at]) < 0x80) return 1;
    // C3 A9 gives 2; C3 followed by '(' gives 1, and the '(' is then a character of its own.
    return std::max<size_t>(utf8_length(text, at), 1);
}

size_t character_count(std::string_view text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at += character_length(text, at)) ++count;
    return count;
}

size_t bidirectional_control_length(std::string_view text, size_t at) {
    if (at >= text.size() || utf8_length(text, at) < 2) return 0;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;  // U+061C ARABIC LETTER MARK
    // byte(2) may be read only once the length is known to be 3.
    if (byte(0) != 0xE2 || utf8_length(text, at) != 3) return 0;
    const bool marks = byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F);     // U+200E, U+200F
    const bool embeddings = byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE;  // U+202A..U+202E
    const bool isolates = byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;    // U+2066..U+2069
    return marks || embeddings || isolates ? 3 : 0;
}

size_t control_length(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    auto code = static_cast<uint8_t>(text[at]);
    if (code < 0x20 || code == 0x7F) return 1;
    if (code < 0x80) return 0;
    size_t length = utf8_length(text, at);
    if (length == 2 && code == 0xC2 && static_cast<uint8_t>(text[at + 1]) <= 0x9F) return 2;  // U+0080..U+009F
    // A stray 9B counts as a control, a stray E9 does not.
    if (length == 0 && code <= 0x9F) return 1;  // a byte of no character: C1 on an 8-bit terminal
    return bidirectional_control_length(text, at);
}

std::string printable_name(std::string_view name) {
    std::string shown;
    // The bytes 'a', C2 85, 'b' become "a?b": one '?' for a control, however many bytes it takes.
    for (size_t at = 0; at < name.size();) {
        size_t control = control_length(name, at);
        if (control > 0) {
            shown.push_back('?');
            at += control;
            continue;
        }
        const size_t length = character_length(name, at);
        shown.append(name.substr(at, length));
        at += length;
    }
    return shown;
}

}  // namespace orv
