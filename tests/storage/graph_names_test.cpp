// Graph names and control characters: what counts as a control (C0, DEL,
// C1 in UTF-8 and C1 bytes outside any UTF-8 character), how a name with
// controls is shown, and which typed names are refused.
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
    for (const NameCase& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(printable_name(test.name), test.shown);
        std::optional<std::string> problem = graph_name_problem(test.name);
        EXPECT_EQ(problem.has_value(), test.refused);
        if (test.refused) {
            EXPECT_EQ(*problem, "A graph name cannot contain control characters.");
        }
    }
}

}  // namespace
}  // namespace orv
