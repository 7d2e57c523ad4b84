// Messages that do not fit one line wrap at blanks, never inside a word:
// at the name prompt (which stays where it is and usable), at the bottom of
// the screen and under the summary. Names refused at the prompt: controls
// (C0 and C1) and the work files' name. The whole program runs in-process
// on a scripted console and a memory board in a fresh working directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"
#include "support/answers.h"

namespace orv::test {
namespace {

int prompts_shown(const ScriptedConsole& console) {
    int count = 0;
    const std::string& transcript = console.transcript();
    for (size_t at = transcript.find("Enter Graph Name "); at != std::string::npos;
         at = transcript.find("Enter Graph Name ", at + 1))
        ++count;
    return count;
}

// Rows first..last of the screen joined by blanks, as a reader reads them.
std::string rows_read(const ScriptedConsole& console, int first, int last) {
    std::string text;
    for (int row = first; row <= last; ++row) {
        std::string line = console.row_text(row);
        EXPECT_LE(line.size(), 79u) << "row " << row;
        if (line.empty()) continue;
        if (!text.empty()) text += ' ';
        text += line;
    }
    return text;
}

class MessagesTest : public TemporaryDirectoryTest {};

// A refusal of two lines stands on rows 22 and 23, above the prompt on row
// 24, which is asked again in its place; the next, shorter refusal takes
// row 25 and the longer one is gone.
TEST_F(MessagesTest, RefusalsAtTheNamePromptWrapAroundThePrompt) {
    write_bytes("damaged.prm", std::vector<uint8_t>(10, 1));
    write_bytes("damaged.grf", std::vector<uint8_t>(640, 2));
    const std::string long_refusal =
        "The record of graph damaged is damaged: damaged.prm is too short (10 of 28 bytes) beside the rows of "
        "damaged.grf; both are left as they are. Choose another name.";
    MemoryBoard board;
    ProgramRun program(board);
    ScriptedConsole& console = program.console;
    console.type("damaged\n");
    struct Screen {
        std::string above, prompt, below;
    };
    std::vector<Screen> screens;
    auto at_prompt = [&](int count) {
        return [&, count] {
            if (prompts_shown(console) != count) return false;
            screens.push_back({rows_read(console, 21, 23), console.text_at(25, 24, 17), console.row_text(25)});
            return true;
        };
    };
    console.when(at_prompt(2), "a/b\n");
    console.when(at_prompt(3), std::string("good\n") + quick_answers);
    ASSERT_EQ(program.start(), 0);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].above, long_refusal);
    EXPECT_EQ(screens[0].prompt, "Enter Graph Name ");
    EXPECT_EQ(screens[0].below, "");
    EXPECT_EQ(screens[1].above, "") << "the longer refusal was cleared";
    EXPECT_EQ(screens[1].prompt, "Enter Graph Name ");
    EXPECT_EQ(screens[1].below, "A graph name cannot contain a slash.");
    EXPECT_EQ(program.run.graph_name, "good");
    EXPECT_EQ(read_bytes("damaged.prm"), std::vector<uint8_t>(10, 1));
}

// A notice longer than a line is shown whole on the rows under the summary.
TEST_F(MessagesTest, NoticesUnderTheSummaryWrapWithoutCuttingWords) {
    RecordBytes record = encode_record(GraphParams{250, rows_done_complete, 1.0, 10.0, 10.0});
    write_bytes("short.prm", std::vector<uint8_t>(record.begin(), record.end()));
    write_bytes("short.grf", std::vector<uint8_t>(5 * 640, 1));
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("short\n");
    ASSERT_EQ(program.start(), 0) << "rows computed again are a notice, not a failure";
    const std::string notice =
        "short.grf holds 5 whole rows, fewer than the 480 its record counts; the rest is computed again.";
    ASSERT_EQ(program.run.notices, std::vector<std::string>{notice});
    EXPECT_EQ(program.console.text_at(30, 8, 12), "Graph: short");
    EXPECT_EQ(rows_read(program.console, 18, 19), notice);
    EXPECT_EQ(program.console.row_text(20), "");
}

// Names with control characters are refused: C1 controls when typed, C0
// ones from the command line (typed, a C0 control ends the word before it);
// names in UTF-8 without controls are taken.
TEST_F(MessagesTest, NamesWithControlsAreRefusedAndOtherUtf8NamesTaken) {
    const std::vector<std::string> refused = {"csi\x9b"
                                              "1m",
                                              "nel\xc2\x85"};
    std::string input;
    for (const std::string& name : refused) input += name + "\n";
    const std::string accepted = "spir\xc3\xa1l\xc4\x81";
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(input + accepted + "\n" + quick_answers);
    ASSERT_EQ(program.start({"f", "bell\ax"}), 0);
    // The browser's prompt and the one after the command line's name, then one per typed name.
    EXPECT_EQ(prompts_shown(program.console), 2 + static_cast<int>(refused.size()));
    EXPECT_EQ(program.run.graph_name, accepted);
    EXPECT_EQ(file_size(accepted + ".grf"), 480L * 640);
    EXPECT_EQ(program.console.transcript().find('\x9b'), std::string::npos) << "a C1 control reached the screen";
}

// last is a name like any other for a new graph; a stored last opens too.
TEST_F(MessagesTest, LastIsANameLikeAnyOther) {
    {
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(std::string("last\n") + quick_answers);
        ASSERT_EQ(program.start(), 0);
        EXPECT_EQ(program.run.graph_name, "last");
        EXPECT_EQ(file_size("last.grf"), 480L * 640);
    }
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("last\n");
    ASSERT_EQ(program.start(), 0);
    EXPECT_EQ(program.console.text_at(30, 8, 11), "Graph: last");
    EXPECT_EQ(program.console.transcript().find("Enter the Real Center"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
