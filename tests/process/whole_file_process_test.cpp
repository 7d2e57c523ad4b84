// The built orvantis writing a file whole (the colours saved, the snapshot)
// on a disk whose sync fails (a library preloaded into the program makes
// fsync report an I/O error for that file): the failure is reported with
// its reason, the run ends with status 1, and the file that was there
// before stays as it was, with no temporary file left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process/program_session.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WholeFileProcessTest : public TemporaryDirectoryTest {
protected:
    ~WholeFileProcessTest() override { fs::remove(output_path()); }
    std::string output_path() const { return directory_.path() + ".out"; }

    // The program in a directory of its own, with fsync failing for files
    // whose path holds failing_part (none when it is empty).
    ChildOptions program(const std::string& failing_part, const std::vector<std::string>& environment = {}) {
        ChildOptions options = child_in(directory_.path() + "/graphs", output_path());
        options.environment = environment;
        if (failing_part.empty()) return options;
        return with_failing_calls(options, "fsync:EIO:" + failing_part);
    }
};

TEST_F(WholeFileProcessTest, AFailedSyncIsReportedAndTheEarlierFileKept) {
    const std::vector<uint8_t> earlier(768, 9);
    const struct {
        const char* what;
        const char* file;
        const char* failing_part;
        std::vector<std::string> environment;
        std::string keys;  // after the graph's name, once it is complete
        const char* message;
    } cases[] = {
        {"the colours saved",
         "q.rgb",
         "/.q.rgb.",
         {},
         "pr\x1b\x1by",
         "The colors were not saved: q.rgb: Input/output error."},
        {"the snapshot",
         "shot.png",
         "/.shot.png.",
         {"ORVANTIS_SNAPSHOT=shot.png"},
         "",
         "The snapshot was not written: shot.png: Input/output error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("graphs");
        fs::create_directory("graphs");
        {
            ChildProgram first(program(""));
            first.type("q\n" + quick_answers);
            first.close_input();
            ASSERT_EQ(first.wait_exit(30s), 0) << first.output();
        }
        write_bytes(std::string("graphs/") + c.file, earlier);
        const std::vector<std::string> files = names_in("graphs");
        ChildProgram child(program(c.failing_part, c.environment));
        child.type("q\n" + c.keys);
        child.close_input();
        EXPECT_EQ(child.wait_exit(30s), 1);
        const std::string output = child.output();
        EXPECT_TRUE(contains(output, c.message)) << output;
        EXPECT_TRUE(contains(output, "Graph: q")) << output;
        EXPECT_EQ(read_bytes(std::string("graphs/") + c.file), earlier);
        EXPECT_EQ(names_in("graphs"), files);
    }
}

}  // namespace
}  // namespace orv::test
