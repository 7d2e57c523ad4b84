// A program killed (SIGKILL, by the preloaded library) at each step of
// moving a graph's files as a group, naming a zoom or keeping the work
// files' graph aside as last-1, and then the next start of either program:
// the graph is whole under its old names or its new ones, never its record
// under one name and its rows under another, and nothing of the move is
// left in the directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/program_session.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The hidden files of the directory (records of moves, temporary files).
std::vector<std::string> hidden_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename().string());
    return names;
}

// The graph whole under the name: its record, its rows and its notes.
bool whole(const std::string& graph) { return complete(graph) && fs::exists(graph + ".notes"); }
bool gone(const std::string& graph) {
    return !fs::exists(graph + ".prm") && !fs::exists(graph + ".grf") && !fs::exists(graph + ".notes");
}

class InterruptedMovesTest : public ProgramSessionTest {
protected:
    // The next start: orvantis with no input, or orvantis-png on a graph
    // that is not there; either finishes the move first.
    void start_next(bool picture_tool) {
        ChildOptions options = in();
        if (picture_tool) {
            options.program = ORVANTIS_PNG_BINARY;
            options.arguments = {"nothing"};
        }
        session("", picture_tool ? 2 : 1, options);
    }
};

struct KillPoint {
    const char* what;
    const char* rule;  // the call the program is killed at
    bool moved;        // the graph is under its new names afterwards
};
// The steps of a move: its record written, each rename (the record, the
// rows, the notes), the record removed.
const KillPoint kill_points[] = {
    {"writing the record of the move", "fsync:KILL:.last.moving", false},
    {"the first rename", "renameat2:KILL:last.prm", true},
    {"the second rename", "renameat2:KILL:last.grf", true},
    {"the third rename", "renameat2:KILL:last.notes", true},
    {"removing the record of the move", "unlink:KILL:.last.moving", true},
};

TEST_F(InterruptedMovesTest, AKillWhileAZoomIsNamedLeavesItWholeUnderOneName) {
    make_graph("h", quick_answers);
    for (bool picture_tool : {false, true}) {
        for (const KillPoint& point : kill_points) {
            SCOPED_TRACE(std::string(point.what) + (picture_tool ? ", then orvantis-png" : ", then orvantis"));
            for (const char* name : {"zz", "last"})
                for (const char* extension : {".prm", ".grf", ".notes"}) fs::remove(name + std::string(extension));
            ChildProgram child(with_failing_calls(in(), point.rule));
            child.type("h\nlg");
            ASSERT_TRUE(wait_until([&] { return contains(child.output(), "Enter a name for the new graph"); }, 30s));
            child.type("zz\n");
            EXPECT_EQ(child.wait_exit(10s), -1) << "killed on the way\n" << child.output();
            start_next(picture_tool);
            EXPECT_TRUE(point.moved ? whole("zz") && gone("last") : whole("last") && gone("zz"));
            EXPECT_EQ(hidden_files(), std::vector<std::string>{});
        }
    }
}

TEST_F(InterruptedMovesTest, AKillWhileTheWorkFilesAreKeptAsideLeavesThemWholeUnderOneName) {
    for (bool picture_tool : {false, true}) {
        for (const KillPoint& point : kill_points) {
            SCOPED_TRACE(std::string(point.what) + (picture_tool ? ", then orvantis-png" : ", then orvantis"));
            for (const char* name : {"last", "last-1"})
                for (const char* extension : {".prm", ".grf", ".notes"}) fs::remove(name + std::string(extension));
            make_unnamed_zoom("g", quick_answers);
            const std::string rows = read_whole_file("last.grf");
            ChildProgram child(with_failing_calls(in(), point.rule));
            child.type("g\nlg");
            child.close_input();
            EXPECT_EQ(child.wait_exit(30s), -1) << "killed on the way\n" << child.output();
            start_next(picture_tool);
            const std::string kept = point.moved ? "last-1" : "last";
            EXPECT_TRUE(whole(kept)) << kept;
            EXPECT_TRUE(gone(point.moved ? "last" : "last-1"));
            EXPECT_TRUE(read_whole_file(kept + ".grf") == rows);
            EXPECT_EQ(hidden_files(), std::vector<std::string>{});
        }
    }
}

// The program that finishes a move says so.
TEST_F(InterruptedMovesTest, TheNextStartSaysItFinishedTheMove) {
    make_graph("h", quick_answers);
    ChildProgram child(with_failing_calls(in(), "renameat2:KILL:last.grf"));
    child.type("h\nlg");
    ASSERT_TRUE(wait_until([&] { return contains(child.output(), "Enter a name for the new graph"); }, 30s));
    child.type("zz\n");
    EXPECT_EQ(child.wait_exit(10s), -1);
    const std::string output = session("zz\n", 0);
    EXPECT_TRUE(contains(output, "A move of files that a stopped Orvantis left half done was finished: last.prm, "
                                 "last.grf, last.notes are zz.prm, zz.grf, zz.notes now."))
        << output;
    EXPECT_TRUE(contains(output, "Graph: zz")) << output;
}

}  // namespace
}  // namespace orv::test
