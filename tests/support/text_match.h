// Test support: whether a program's output says something, read as a
// person reads it. Runs of blanks (spaces, line ends, tabs) count as one
// space on both sides, so a message wrapped over several lines, or a line
// cleared to its end, still says what it says.
#pragma once

#include <string>

namespace orv::test {

inline std::string with_single_blanks(const std::string& text) {
    std::string flat;
    flat.reserve(text.size());
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank && (flat.empty() || flat.back() == ' ')) continue;
        flat += blank ? ' ' : c;
    }
    if (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return flat;
}

inline bool contains(const std::string& output, const std::string& text) {
    return with_single_blanks(output).find(with_single_blanks(text)) != std::string::npos;
}

}  // namespace orv::test
