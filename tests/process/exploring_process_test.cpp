// Exploring, tried on the built program: orvantis --list on a directory of
// graphs in every state, which it only reads, and a graph's notes moving
// with its other files (kept as last-N, named), as a group or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/answers.h"
#include "support/child_process.h"
#include "storage/deep_record.h"
#include "storage/graph_lock.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"
#include "support/text_match.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_text(const std::string& name, const std::string& text) { write_bytes(name, {text.begin(), text.end()}); }

void write_graph(const std::string& name, const GraphParams& params, int rows, const std::string& notes = "") {
    const RecordBytes record = encode_record(params);
    write_bytes(name + ".prm", {record.begin(), record.end()});
    write_bytes(name + ".grf", std::vector<uint8_t>(static_cast<size_t>(rows) * 640, 9));
    if (!notes.empty()) write_text(name + ".notes", notes);
}

// Each entry of the directory with its bytes and modification time.
std::map<std::string, std::string> snapshot_of(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(directory)) {
        struct stat status {};
        (void)::lstat(entry.path().c_str(), &status);
        const std::string bytes = entry.is_regular_file() ? read_whole_file(entry.path()) : "(not a file)";
        entries[entry.path().filename()] = bytes + "@" + std::to_string(status.st_mtim.tv_nsec) + "." +
                                           std::to_string(status.st_mtim.tv_sec);
    }
    return entries;
}

// A line of the list, its columns apart: two blanks or more end a column.
std::vector<std::string> columns_of(const std::string& line) {
    std::vector<std::string> columns;
    for (size_t at = 0; at < line.size();) {
        const size_t gap = line.find("  ", at);
        columns.push_back(line.substr(at, gap - at));
        at = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
    }
    return columns;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class ExploringProcessTest : public TemporaryDirectoryTest {
protected:
    ~ExploringProcessTest() override { fs::remove(output_path()); }
    std::string output_path() const { return directory_.path() + ".out"; }

    ChildOptions program(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& through = {}) {
        ChildOptions options = child_in(directory_.path(), output_path());
        options.arguments = arguments;
        options.run_through = through;
        return options;
    }
    // One session through a pipe: the input, and the name of a zoom once it
    // is asked for (keys typed ahead would reach the zoom's render), then
    // the end of the input; the exit status.
    int session(const std::string& input, const ChildOptions& options, std::string& output,
                const std::string& zoom_name = "") {
        ChildProgram child(options);
        child.type(input);
        if (!zoom_name.empty()) {
            EXPECT_TRUE(wait_until(
                [&] { return child.output().find("Enter a name for the new graph") != std::string::npos; }, 30s));
            child.type(zoom_name + "\n");
        }
        child.close_input();
        const int status = child.wait_exit(60s);
        output = child.output();
        return status;
    }
};

TEST_F(ExploringProcessTest, ListShowsEveryGraphOnALineAndChangesNothing) {
    write_graph("spiral", {500, 481, 3.0, -0.5, 0.0}, 480, "escape_test = sum\n");
    write_graph("zz1", {250, 201, 0.6, -0.5, 0.1}, 200, "escape_test = square\nparent = spiral\n");
    write_graph("old", {2500, 2, 1e-9, -0.743643887037151, 0.131825904205330}, 1);  // no notes
    write_graph("short", {250, 481, 3.0, 0.0, 0.0}, 100);                           // rows cut short
    write_graph("odd", {250, 481, 3.0, 0.0, 0.0}, 480);
    fs::create_directory("odd.notes");
    write_bytes("broken.grf", std::vector<uint8_t>(640, 1));  // rows without a record
    write_bytes("cut.prm", {1, 2, 3});
    write_bytes("cut.grf", std::vector<uint8_t>(640, 1));
    write_bytes("nothing.prm", {});  // a record cut short beside no rows: no graph
    write_text("lonely.notes", "parent = spiral\n");
    // A deep graph, zoomed from zz1, and a name with both kinds of record.
    write_text("deeper.deep", encode_deep_record({"-0.75", "-0.000000000000000000001", "2e-30", 50000, true, 301}));
    write_bytes("deeper.grf", std::vector<uint8_t>(300 * 640, 3));
    write_text("deeper.notes", "parent = zz1\n");
    write_graph("both", {250, 481, 3.0, 0.0, 0.0}, 480);
    write_text("both.deep", encode_deep_record({"0", "0", "1e-20", 10, false, 481}));
    // A deep graph with a directory where a standard record would be: what
    // opening it says, not two records.
    write_text("mixed.deep", encode_deep_record({"0", "0", "1e-20", 10, false, 481}));
    write_bytes("mixed.grf", std::vector<uint8_t>(480 * 640, 1));
    fs::create_directory("mixed.prm");
    GraphLock held;  // another program's graph: the list takes no lock
    ASSERT_EQ(held.acquire("spiral.prm", false).outcome, GraphLock::Outcome::held);
    const auto before = snapshot_of(".");

    std::string output;
    ASSERT_EQ(session("", program({"--list"}), output), 0) << output;
    EXPECT_EQ(snapshot_of("."), before);
    const std::vector<std::vector<std::string>> expected = {
        {"name", "kind", "rows", "centre", "size", "multiplier", "test", "parent"},
        {"both", "damaged", "-", "-", "-", "-", "-", "-", "two records, both.prm and both.deep"},
        {"broken", "damaged", "-", "-", "-", "-", "-", "-", "rows without a record"},
        {"cut", "damaged", "-", "-", "-", "-", "-", "-", "its record is too short (3 of 28 bytes)"},
        {"deeper", "deep", "300 of 480", "-0.75-0.000000000000000000001i", "2e-30", "limit 50000", "square", "zz1"},
        {"mixed", "damaged", "-", "-", "-", "-", "-", "-", "mixed.prm: it is a directory; only regular files are used"},
        {"odd", "standard", "complete", "0.0000000000+0.0000000000i", "3.0000000000", "1", "unknown", "-",
         "odd.notes: it is a directory; only regular files are used"},
        {"old", "standard", "1 of 480", "-0.743643887037151+0.13182590420533i", "0.0000000010", "10", "unknown", "-"},
        {"short", "standard", "100 of 480", "0.0000000000+0.0000000000i", "3.0000000000", "1", "unknown", "-"},
        {"spiral", "standard", "complete", "-0.5000000000+0.0000000000i", "3.0000000000", "2", "sum", "-"},
        {"zz1", "standard", "200 of 480", "-0.5000000000+0.1000000000i", "0.6000000000", "1", "square", "spiral"},
    };
    const std::vector<std::string> lines = lines_of(output);
    ASSERT_EQ(lines.size(), expected.size()) << output;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(columns_of(lines[i]), expected[i]) << lines[i];
    // The columns line up: each starts at the same place on every line.
    EXPECT_EQ(lines.front().find("rows"), lines.back().find("200 of 480"));

    fs::remove_all(directory_.path());
    fs::create_directory(directory_.path());
    ASSERT_EQ(session("", program({"--list"}), output), 0);
    EXPECT_EQ(output, "No graphs in this directory.\n");
}

// The notes of a zoom left unnamed move aside with it to last-N when the
// next zoom needs the work files, and to its name when it is named.
TEST_F(ExploringProcessTest, NotesMoveWithTheGraphWhereverItsFilesGo) {
    std::string output;
    ASSERT_EQ(session("g\n" + quick_answers, program(), output), 0) << output;
    ChildProgram zoom(program({"f", "g"}));
    zoom.type("lg");  // a complete graph: the keys reach the command loop; the input ends at the name
    zoom.close_input();
    ASSERT_EQ(zoom.wait_exit(30s), 0) << zoom.output();
    ASSERT_TRUE(file_exists("last.notes"));
    const std::string notes = read_whole_file("last.notes");

    ASSERT_EQ(session("lg", program({"f", "g"}), output, "named"), 0) << output;
    EXPECT_EQ(read_whole_file("last-1.notes"), notes);
    EXPECT_TRUE(file_exists("last-1.prm"));
    EXPECT_EQ(read_whole_file("named.notes"), notes) << "the second zoom's notes, of the same box of g";
    EXPECT_FALSE(file_exists("last.notes"));
}

// Notes left alone in the work files (a zoom stopped before its first
// record) are no graph to keep aside: the next zoom writes its own.
TEST_F(ExploringProcessTest, NotesAloneInTheWorkFilesAreTheNextZoomsToWrite) {
    std::string output;
    ASSERT_EQ(session("g\n" + quick_answers, program(), output), 0) << output;
    write_bytes("last.prm", {});
    write_text("last.notes", "escape_test = square\nparent = elsewhere\nfrom_before = 1\n");
    ASSERT_EQ(session("lg", program({"f", "g"}), output, "named"), 0) << output;
    EXPECT_FALSE(file_exists("last-1.prm")) << output;
    EXPECT_FALSE(file_exists("last-1.notes"));
    EXPECT_EQ(read_whole_file("named.notes"), "escape_test = sum\nparent = g\nparent_box = 256 192 128 96\n");
}

// The program run through the library that makes the calls of the rules fail.
std::vector<std::string> failing_calls(const std::string& rules) {
    const char* given = std::getenv("ASAN_OPTIONS");
    return {"/usr/bin/env", std::string("LD_PRELOAD=") + ORVANTIS_FAIL_CALLS, "ORVANTIS_FAIL=" + rules,
            std::string("ASAN_OPTIONS=") + (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
                "verify_asan_link_order=0"};
}

// When one of the zoom's files cannot take its new name, those that did
// go back: the graph stays whole in the work files, and the summary says so.
TEST_F(ExploringProcessTest, AZoomWhoseNotesCannotBeRenamedStaysWholeInTheWorkFiles) {
    std::string output;
    ASSERT_EQ(session("g\n" + quick_answers, program(), output), 0) << output;
    ASSERT_EQ(session("lg", program({"f", "g"}, failing_calls("renameat2:EIO:last.notes")), output, "deeper"), 1)
        << output;
    EXPECT_NE(output.find("Could not rename last.notes to deeper.notes: Input/output error"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Graph: last"), std::string::npos) << output;
    for (const char* name : {"last.prm", "last.grf", "last.notes"}) EXPECT_TRUE(file_exists(name)) << name;
    for (const char* name : {"deeper.prm", "deeper.grf", "deeper.notes"}) EXPECT_FALSE(file_exists(name)) << name;
}

// When the rows cannot go back either, the files are under both names: the
// message names the file that would not move and says the next start
// finishes the naming, which it does.
TEST_F(ExploringProcessTest, AZoomSplitBetweenTwoNamesIsToldAndFinishedByTheNextStart) {
    std::string output;
    ASSERT_EQ(session("g\n" + quick_answers, program(), output), 0) << output;
    ASSERT_EQ(session("lg", program({"f", "g"}, failing_calls("renameat2:EIO:last.notes;renameat2:EIO:deeper.grf")),
                      output, "deeper"),
              1)
        << output;
    EXPECT_TRUE(contains(output, "Could not rename last.notes to deeper.notes: Input/output error.")) << output;
    EXPECT_TRUE(contains(output, "The graph's files are split between deeper.* and last.*; the next start of "
                                 "Orvantis finishes the naming."))
        << output;
    ASSERT_EQ(session("", program(), output), 1) << output;  // no input: it finishes the move and ends
    for (const char* name : {"deeper.prm", "deeper.grf", "deeper.notes"}) EXPECT_TRUE(file_exists(name)) << name;
    for (const char* name : {"last.prm", "last.grf", "last.notes", ".last.moving"})
        EXPECT_FALSE(file_exists(name)) << name;
}

}  // namespace
}  // namespace orv::test
