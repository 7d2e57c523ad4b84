// A session as a person runs it: the command line's graph name, the notes
// on the first screen, and the summary a view can be typed back from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A view far outside the set: every point escapes at once.
const char* const quick_answers = "10\n10\n1\n1\n";

using SessionTest = TemporaryDirectoryTest;

TEST_F(SessionTest, SecondArgumentOpensTheGraphWithoutTheBrowser) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(quick_answers);
    EXPECT_EQ(program.start({"f", "quick"}), 0);
    EXPECT_FALSE(contains(program.console.transcript(), "Available Graphs"));
    EXPECT_EQ(file_size("quick.grf"), 480 * 640);

    // A stored graph opens the same way; a name that cannot be used brings
    // up the browser with the reason, and the name typed there is taken.
    MemoryBoard again;
    ProgramRun reopened(again);
    EXPECT_EQ(reopened.start({"f", "quick"}), 0);
    EXPECT_TRUE(contains(reopened.console.row_text(8), "Graph: quick"));

    MemoryBoard third;
    ProgramRun refused(third);
    refused.console.type(std::string("quick\n"));
    EXPECT_EQ(refused.start({"f", "sub/graph"}), 0);
    EXPECT_TRUE(contains(refused.console.transcript(), "Available Graphs"));
    EXPECT_TRUE(contains(refused.console.transcript(), "slash"));
    EXPECT_EQ(refused.run.graph_name, "quick");
}

TEST_F(SessionTest, FirstScreenSaysWhatTheUserShouldKnow) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.set_screen_size(70, 20);
    program.run.remarks.push_back("No window: there is no display; the picture is kept headless.");
    bool seen_on_first_screen = false;
    program.console.when(
        [&] {
            seen_on_first_screen = contains(program.console.row_text(25), "No window: there is no display") &&
                                   contains(program.console.row_text(2), "This terminal is 70 x 20");
            return true;
        },
        std::string("g\n") + quick_answers);
    EXPECT_EQ(program.start(), 0);
    EXPECT_TRUE(seen_on_first_screen);
    // The remark stays under the summary.
    EXPECT_TRUE(contains(program.console.row_text(18) + program.console.row_text(19), "No window"));
}

}  // namespace
}  // namespace orv::test
