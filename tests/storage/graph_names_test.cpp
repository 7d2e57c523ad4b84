// Graph names and control characters: what counts as a control (C0, DEL,
// C1 in UTF-8 and C1 bytes outside any UTF-8 character, the bidirectional
// controls), how a name with controls is shown, which typed names are
// refused, and the length limit counted in characters, as it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/graph_names.h"

namespace orv {
namespace {

struct NameCase {
    const char* what;
    std::string name;
    std::string shown;  // as printable_name shows it
    bool refused;       // graph_name_problem refuses it
};

// Each name shown as the case says, and refused (with the reason) or not.
void expect_shown_and_refused(const std::vector<NameCase>& cases, const std::string& reason) {
    for (const NameCase& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(printable_name(test.name), test.shown);
        std::optional<std::string> problem = graph_name_problem(test.name);
        EXPECT_EQ(problem.has_value(), test.refused);
        if (test.refused) {
            EXPECT_EQ(*problem, reason);
        }
    }
}

TEST(GraphNames, ControlsAreShownAsQuestionMarksAndRefused) {
    const std::vector<NameCase> cases = {
        {"plain", "spiral", "spiral", false},
        {"tab and bell", "a\tb\a", "a?b?", true},
        {"DEL", "a\x7f", "a?", true},
        {"CSI as a raw byte", "a\x9b[2J", "a?[2J", true},
        {"the C1 range ends", "\x80x\x9f", "?x?", true},
        {"CSI in UTF-8 is one control",
         "a\xc2\x9b"
         "b",
         "a?b", true},
        {"NEL in UTF-8", "\xc2\x85", "?", true},
        {"Latin letters in UTF-8", "caf\xc3\xa9", "caf\xc3\xa9", false},
        // Continuation bytes 0x80..0x9F inside characters are no controls.
        {"A with macron, U+0101", "\xc4\x81", "\xc4\x81", false},
        {"Cyrillic er, U+0440", "\xd1\x80", "\xd1\x80", false},
        {"a CJK character", "\xe5\x9b\xbe", "\xe5\x9b\xbe", false},
        {"an emoji", "\xf0\x9f\x8c\x80", "\xf0\x9f\x8c\x80", false},
        {"no-break space, U+00A0", "\xc2\xa0", "\xc2\xa0", false},
        {"Latin-1 bytes, no UTF-8", "\xe9t\xe9", "\xe9t\xe9", false},
        {"a lead byte cut off before C1", "\xe5\x9b", "\xe5?", true},
        {"an overlong form is no character", "\xe0\x80\x80", "\xe0??", true},
    };
    expect_shown_and_refused(cases, "A graph name cannot contain control characters.");
}

// Bidirectional controls reorder the text around them on a terminal, so a
// name could pass for another: refused with their own reason, shown as '?'.
TEST(GraphNames, BidirectionalControlsAreShownAsQuestionMarksAndRefused) {
    const std::vector<NameCase> cases = {
        {"right-to-left override, U+202E",
         "a\xe2\x80\xae"
         "cba",
         "a?cba", true},
        {"left-to-right embedding, U+202A", "\xe2\x80\xaax", "?x", true},
        {"pop directional formatting, U+202C", "x\xe2\x80\xac", "x?", true},
        {"first strong isolate, U+2068", "\xe2\x81\xa8x", "?x", true},
        {"pop directional isolate, U+2069", "x\xe2\x81\xa9", "x?", true},
        {"right-to-left mark, U+200F", "x\xe2\x80\x8f", "x?", true},
        {"Arabic letter mark, U+061C", "x\xd8\x9c", "x?", true},
        // Their neighbours are ordinary characters.
        {"zero width joiner, U+200D", "x\xe2\x80\x8d", "x\xe2\x80\x8d", false},
        {"word joiner, U+2060", "x\xe2\x81\xa0", "x\xe2\x81\xa0", false},
        {"en dash, U+2013",
         "a\xe2\x80\x93"
         "b",
         "a\xe2\x80\x93"
         "b",
         false},
    };
    expect_shown_and_refused(cases,
                             "A graph name cannot contain bidirectional controls (they reorder the text around them).");
}

// The limit of 15 counts characters however many bytes each takes, as the
// message says; a byte that is part of no character counts as one.
TEST(GraphNames, TheLengthLimitCountsCharacters) {
    auto repeated = [](const std::string& character, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += character;
        return text;
    };
    const struct {
        const char* what;
        std::string name;
        bool refused;
    } cases[] = {
        {"15 letters", repeated("a", 15), false},
        {"16 letters", repeated("a", 16), true},
        {"15 accented letters, 30 bytes", repeated("\xc3\xa9", 15), false},
        {"16 accented letters", repeated("\xc3\xa9", 16), true},
        {"15 emoji, 60 bytes", repeated("\xf0\x9f\x8c\x80", 15), false},
        {"15 Latin-1 bytes", repeated("\xe9", 15), false},
        {"16 Latin-1 bytes", repeated("\xe9", 16), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const std::optional<std::string> problem = graph_name_problem(test.name);
        EXPECT_EQ(problem.has_value(), test.refused);
        if (test.refused) {
            EXPECT_EQ(*problem, "The name is too long: at most 15 characters.");
        }
    }
}

}  // namespace
}  // namespace orv
