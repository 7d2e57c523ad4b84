// A graph's notes: the key = value lines, what a rewrite keeps, the keys
// read back as their values, and the notes file on disk.
#include "storage/graph_notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace orv::test {
namespace {

// Notes are checked here first as text in memory, parsed, changed and written out again, and then
// as a file beside a graph, read, replaced and removed. The file tests put plain files, links and
// other objects at the name "spiral.notes" and compare the exact bytes left behind, which this
// helper returns as a string.
std::string text_of(const std::string& name) {
    const std::vector<uint8_t> bytes = read_bytes(name);
    return std::string(bytes.begin(), bytes.end());
}

// The braces pick the vector's iterator range constructor, since string iterators do not convert
// to bytes, so the text is copied byte by byte.
void write_text(const std::string& name, const std::string& text) { write_bytes(name, {text.begin(), text.end()}); }

// Notes written by another version: a comment, a blank line, keys this
// program does not know, a line without '=', a key twice, a last line
// without its line end.
const char* const foreign_notes = "# made elsewhere\n"
                                  "\n"
                                  "colour_cycle = 3 fast\n"
                                  "escape_test = sum\n"
                                  "not a key line\n"
                                  "escape_test = square\n"
                                  "  palette  =  ocean  ";

TEST(GraphNotes, RewriteKeepsEveryLineItDoesNotChange) {
    GraphNotes notes = GraphNotes::parse(foreign_notes);
    EXPECT_EQ(notes.value("palette"), "ocean");
    EXPECT_EQ(notes.escape_test(), NotedTest::sum) << "a key twice counts with its first value";
    // Setting a key that occurs twice rewrites its first line in place and drops the second. Keys
    // not yet there, such as parent, are added at the end. The palette line comes out with single
    // spaces around '=' and gains the line end it lacked.
    notes.set_escape_test(NotedTest::square);
    notes.set_parent("spiral", NotedBox{266, 202, 128, 96});
    EXPECT_EQ(notes.text(), "# made elsewhere\n"
                            "\n"
                            "colour_cycle = 3 fast\n"
                            "escape_test = square\n"
                            "not a key line\n"
                            "palette = ocean\n"
                            "parent = spiral\n"
                            "parent_box = 266 202 128 96\n");
    notes.erase("colour_cycle");
    // Parsing the output again shows that the erased key is gone from the text itself and that the
    // box survives the trip through its four numbers.
    EXPECT_EQ(GraphNotes::parse(notes.text()).value("colour_cycle"), std::nullopt);
    EXPECT_EQ(GraphNotes::parse(notes.text()).parent_box(), (NotedBox{266, 202, 128, 96}));
}

TEST(GraphNotes, KnownKeysReadOnlyTheirValues) {
    // Empty braces mean that the getter must return nothing. Values are case sensitive, and a box
    // needs exactly four whole numbers: negative ones pass, while 99999999999 is beyond
    // 2147483647, the largest 32-bit int.
    const struct {
        const char* line;
        std::optional<NotedTest> test;
        std::optional<std::string> parent;
        std::optional<NotedBox> box;
    } cases[] = {
        {"escape_test = sum", NotedTest::sum, {}, {}},
        {"escape_test=square", NotedTest::square, {}, {}},
        {"escape_test = Square", {}, {}, {}},
        {"escape_test =", {}, {}, {}},
        {"parent = spiral", {}, "spiral", {}},
        {"parent = ../spiral", {}, {}, {}},  // no graph name: it could lead elsewhere
        {"parent = .hidden", {}, {}, {}},
        {"parent_box = -10 5 13 10", {}, {}, NotedBox{-10, 5, 13, 10}},
        {"parent_box = 1 2 3", {}, {}, {}},
        {"parent_box = 1 2 3 4 5", {}, {}, {}},
        {"parent_box = 1 2 3.5 4", {}, {}, {}},
        {"parent_box = 99999999999 2 3 4", {}, {}, {}},
        {"# escape_test = sum", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The three getters are checked for each line, so a value that leaks into another key is
        // noticed too. The lines have no line end, which the parser accepts.
        const GraphNotes notes = GraphNotes::parse(c.line);
        EXPECT_EQ(notes.escape_test(), c.test);
        EXPECT_EQ(notes.parent(), c.parent);
        EXPECT_EQ(notes.parent_box(), c.box);
    }
}

using GraphNotesFileTest = TemporaryDirectoryTest;

TEST_F(GraphNotesFileTest, ReadsWhatIsThereAndRefusesWhatIsNoNotesFile) {
    GraphNotes notes;
    // Set to true beforehand so that the read has to clear it. A missing file counts as success,
    // and only this flag tells it from a file that was read.
    bool present = true;
    EXPECT_TRUE(read_graph_notes("spiral", notes, present).ok());
    EXPECT_FALSE(present) << "no notes: a graph as it always was";

    write_text("spiral.notes", foreign_notes);
    ASSERT_TRUE(read_graph_notes("spiral", notes, present).ok());
    EXPECT_TRUE(present);
    EXPECT_EQ(notes.value("palette"), "ocean");

    const struct {
        const char* label;
        // Lambdas without captures fit this plain function pointer. A failed ASSERT inside one
        // returns from the lambda only, not from the test.
        void (*make)();
    } unusable[] = {
        {"a symbolic link", [] { std::filesystem::create_symlink("elsewhere.txt", "spiral.notes"); }},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("spiral.notes", 0600), 0); }},
        {"a directory", [] { std::filesystem::create_directory("spiral.notes"); }},
        {"larger than 64 KiB", [] { write_text("spiral.notes", std::string(max_notes_bytes + 1, '#')); }},
    };
    // The link's target exists and holds valid notes, so following the link would succeed and be
    // caught by the checks below.
    write_text("elsewhere.txt", "escape_test = square\n");
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.label);
        // The previous case may have left a directory, which remove_all also deletes; for a link
        // it removes the link and not its target.
        std::filesystem::remove_all("spiral.notes");
        c.make();
        // On the first pass notes and present still hold the results of the good read above, so a
        // refused read must reset both.
        const Result read = read_graph_notes("spiral", notes, present);
        EXPECT_FALSE(read.ok());
        EXPECT_FALSE(present);
        EXPECT_TRUE(notes.empty());
    }
}

TEST_F(GraphNotesFileTest, WritesWholeOverNotesAndNeverThroughALink) {
    GraphNotes notes;
    notes.set_escape_test(NotedTest::square);
    write_text("spiral.notes", "escape_test = sum\n");
    ASSERT_TRUE(write_graph_notes("spiral", notes).ok());
    EXPECT_EQ(text_of("spiral.notes"), "escape_test = square\n");

    write_text("elsewhere.txt", "kept\n");
    // The old file has to go first, since create_symlink throws when the name is taken.
    std::filesystem::remove("spiral.notes");
    std::filesystem::create_symlink("elsewhere.txt", "spiral.notes");
    EXPECT_FALSE(write_graph_notes("spiral", notes).ok());
    EXPECT_EQ(text_of("elsewhere.txt"), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink("spiral.notes"));

    remove_graph_notes("spiral");  // only a regular file goes
    EXPECT_TRUE(std::filesystem::is_symlink("spiral.notes"));
    // This call deletes the link itself, so the next write finds the name free and creates a
    // regular file, which remove_graph_notes then does delete.
    std::filesystem::remove("spiral.notes");
    ASSERT_TRUE(write_graph_notes("spiral", notes).ok());
    remove_graph_notes("spiral");
    EXPECT_FALSE(file_exists("spiral.notes"));
}

}  // namespace
}  // namespace orv::test
