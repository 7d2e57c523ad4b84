// Exploring, tried on the built program: a graph's notes moving with its
// other files (kept as last-N, named), as a group or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reliability/child_process.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string quick_answers = "10\n10\n1\n1\n";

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

// When one of the zoom's files cannot take its new name, those that did
// go back: the graph stays whole in the work files, and the summary says so.
TEST_F(ExploringProcessTest, AZoomWhoseNotesCannotBeRenamedStaysWholeInTheWorkFiles) {
    std::string output;
    ASSERT_EQ(session("g\n" + quick_answers, program(), output), 0) << output;
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> failing = {"/usr/bin/env", std::string("LD_PRELOAD=") + ORVANTIS_FAIL_CALLS,
                                              "ORVANTIS_FAIL=renameat2:EIO:last.notes",
                                              std::string("ASAN_OPTIONS=") +
                                                  (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
                                                  "verify_asan_link_order=0"};
    ASSERT_EQ(session("lg", program({"f", "g"}, failing), output, "deeper"), 1) << output;
    EXPECT_NE(output.find("Could not rename last.notes to deeper.notes: Input/output error"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Graph: last"), std::string::npos) << output;
    for (const char* name : {"last.prm", "last.grf", "last.notes"}) EXPECT_TRUE(file_exists(name)) << name;
    for (const char* name : {"deeper.prm", "deeper.grf", "deeper.notes"}) EXPECT_FALSE(file_exists(name)) << name;
}

}  // namespace
}  // namespace orv::test
