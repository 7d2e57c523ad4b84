// Writes that fail for real: a file size limit (RLIMIT_FSIZE) that cuts the
// raster in the middle of a row, a small tmpfs that fills up, a file system
// that turns read-only, a palette file name taken by a directory. A row that
// cannot be written stops the render with one line on the console; the
// record on disk counts exactly the whole rows of the raster, so the graph
// resumes once the cause is gone and ends byte for byte as an uninterrupted
// render. A palette or rename failure is reported and nothing is claimed
// done that was not.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/app.h"
#include "board/memory_board.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/answers.h"
#include "support/text_match.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

constexpr long complete_raster = 480 * static_cast<long>(row_bytes);

// Lines of the output that hold the text (a message printed once is one line).
int lines_holding(const std::string& output, const std::string& part) {
    int count = 0;
    for (size_t at = output.find(part); at != std::string::npos; at = output.find(part, at + 1)) ++count;
    return count;
}

// The files of an uninterrupted render of these answers, made once.
const std::string& reference_raster(const std::string& answers) {
    static std::map<std::string, std::string> done;
    auto found = done.find(answers);
    if (found != done.end()) return found->second;
    TemporaryDirectory directory;
    {
        ChildProgram child(child_in(directory.path(), directory.path() + "/out.txt"));
        child.type("ref\n" + answers);
        child.close_input();
        EXPECT_EQ(child.wait_exit(120s), 0);
    }
    std::string raster = read_whole_file(directory.path() + "/ref.grf");
    EXPECT_EQ(static_cast<long>(raster.size()), complete_raster);
    return done.emplace(answers, raster).first->second;
}

// A tmpfs of the given size mounted on a fresh directory; unmounted when it goes.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        std::filesystem::create_directory(path_);
        mounted_ = ::mount("none", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        if (!mounted_) reason_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    bool remount(const std::string& options, unsigned long flags = 0) {
        return ::mount("none", path_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
    }
    // Writes a file until the disk is full.
    void fill(const std::string& name) {
        std::FILE* file = std::fopen((path_ + "/" + name).c_str(), "wb");
        if (file == nullptr) return;
        std::string block(4096, 'x');
        std::setvbuf(file, nullptr, _IONBF, 0);
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
        }
        std::fclose(file);
    }

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << (disk).reason()

class WriteFailureTest : public TemporaryDirectoryTest {
protected:
    ~WriteFailureTest() override { std::filesystem::remove(directory_.path() + ".out"); }

    ChildOptions in(const std::string& directory) const {
        return child_in(directory_.path() + "/" + directory, directory_.path() + ".out");
    }
    // Runs the program with this input, closed after it, and returns what it printed.
    std::string run_to_end(const ChildOptions& options, const std::string& input, int expected_status = 0) {
        SessionResult result = run_session(options, input, 120s);
        EXPECT_EQ(result.status, expected_status) << result.output;
        return result.output;
    }
    // The record counts exactly the whole rows the raster holds.
    static void expect_consistent(const std::string& prefix, long expected_rows) {
        RecordOnDisk record = record_on_disk(prefix + ".prm");
        ASSERT_TRUE(record.valid);
        EXPECT_EQ(size_of(prefix + ".grf"), expected_rows * static_cast<long>(row_bytes));
        EXPECT_EQ(record.params.rows_done - 1, expected_rows);
    }
};

TEST_F(WriteFailureTest, FileSizeLimitInTheMiddleOfARowStopsTheRenderAndTheGraphResumes) {
    std::filesystem::create_directory("work");
    ChildOptions limited = in("work");
    limited.file_size_limit = 100 * static_cast<long>(row_bytes) + 300;
    std::string output = run_to_end(limited, "cut\n" + standard_answers, 1);
    EXPECT_EQ(lines_holding(output, "Could not write cut.grf: File too large; the render stopped."), 2)
        << "the message is shown once when it happens and once under the summary\n"
        << output;
    expect_consistent("work/cut", 100);

    run_to_end(in("work"), "cut\n");
    EXPECT_TRUE(read_whole_file("work/cut.grf") == reference_raster(standard_answers));
    EXPECT_EQ(record_on_disk("work/cut.prm").params.rows_done, rows_done_complete);
}

TEST_F(WriteFailureTest, FullDiskStopsTheRenderAndTheGraphResumesOnceSpaceIsFree) {
    SmallDisk disk(directory_.path() + "/disk", "200k");
    SKIP_WITHOUT(disk);
    std::string output = run_to_end(in("disk"), "full\n" + standard_answers, 1);
    EXPECT_TRUE(contains(output, "Could not write full.grf: No space left on device; the render stopped.")) << output;
    long rows = size_of("disk/full.grf") / static_cast<long>(row_bytes);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 480);
    expect_consistent("disk/full", rows);

    ASSERT_TRUE(disk.remount("size=2m")) << std::strerror(errno);
    run_to_end(in("disk"), "full\n");
    EXPECT_TRUE(read_whole_file("disk/full.grf") == reference_raster(standard_answers));
    EXPECT_EQ(record_on_disk("disk/full.prm").params.rows_done, rows_done_complete);
}

// With no room even for the record, nothing is rendered and nothing claims
// to be stored: the empty files go and the name stays free, so once there is
// room the name starts the graph afresh.
TEST_F(WriteFailureTest, RecordThatCannotBeWrittenStartsNoRender) {
    SmallDisk disk(directory_.path() + "/disk", "1m");
    SKIP_WITHOUT(disk);
    disk.fill("filler");
    std::string output = run_to_end(in("disk"), "norec\n" + quick_answers, 1);
    EXPECT_TRUE(contains(output, "Could not write norec.prm: No space left on device")) << output;
    EXPECT_TRUE(contains(output, "the name is still free")) << output;
    EXPECT_FALSE(contains(output, "Graph: norec")) << "no summary of a graph that is not stored";
    EXPECT_EQ(size_of("disk/norec.grf"), -1);
    EXPECT_EQ(size_of("disk/norec.prm"), -1);

    std::filesystem::remove("disk/filler");
    run_to_end(in("disk"), "norec\n" + quick_answers);
    EXPECT_TRUE(read_whole_file("disk/norec.grf") == reference_raster(quick_answers));
}

// The colour question answered Yes when the palette cannot be written: the
// failure is shown under the summary.
TEST_F(WriteFailureTest, PaletteThatCannotBeWrittenIsReported) {
    SmallDisk disk(directory_.path() + "/disk", "1m");
    SKIP_WITHOUT(disk);
    struct Case {
        const char* graph;
        const char* reason;
    };
    for (const Case& test : {Case{"taken", "Is a directory"}, Case{"nospace", "No space left on device"}}) {
        SCOPED_TRACE(test.graph);
        if (std::string(test.graph) == "taken") std::filesystem::create_directory("disk/taken.rgb");
        ChildProgram child(in("disk"));
        child.type(std::string(test.graph) + "\n" + quick_answers);
        ASSERT_TRUE(wait_until(
            [&] {
                return record_on_disk("disk/" + std::string(test.graph) + ".prm").params.rows_done ==
                       rows_done_complete;
            },
            30s));
        std::this_thread::sleep_for(100ms);
        child.type("pr\x1b\x1b");  // the editor, one colour change, out of the editor, out of the loop
        ASSERT_TRUE(wait_until([&] { return contains(child.output(), "Do you wish to save the graph colors?"); }, 10s))
            << child.output();
        if (std::string(test.graph) == "nospace") disk.fill("filler");
        child.type("y");
        child.close_input();
        EXPECT_EQ(child.wait_exit(10s), 1);
        std::string output = child.output();
        EXPECT_EQ(lines_holding(output,
                                std::string("The colors were not saved: ") + test.graph + ".rgb: " + test.reason),
                  2)
            << output;
        EXPECT_TRUE(contains(output, std::string("Graph: ") + test.graph)) << output;
    }
}

// The zoomed graph cannot be renamed (its file system became read-only):
// the failure is said, and the summary names the files the graph is in.
TEST_F(WriteFailureTest, ZoomRenameThatFailsIsReportedAndTheSummaryNamesTheWorkFiles) {
    SmallDisk disk(directory_.path() + "/disk", "2m");
    SKIP_WITHOUT(disk);
    ChildProgram child(in("disk"));
    child.type("wide\n" + standard_answers);
    ASSERT_TRUE(wait_until([] { return record_on_disk("disk/wide.prm").params.rows_done == rows_done_complete; }, 30s));
    std::this_thread::sleep_for(100ms);
    child.type("lg");  // the zoom box, committed
    ASSERT_TRUE(wait_until([&] { return contains(child.output(), "Enter a name for the new graph"); }, 30s))
        << child.output();
    EXPECT_EQ(record_on_disk("disk/last.prm").params.rows_done, rows_done_complete);
    ASSERT_TRUE(disk.remount("", MS_RDONLY)) << std::strerror(errno);
    child.type("deeper\n");
    child.close_input();
    EXPECT_EQ(child.wait_exit(10s), 1);
    std::string output = child.output();
    // Not even the record of the move can be written, so no rename is tried.
    EXPECT_EQ(lines_holding(output, "Could not name the graph deeper: the record of the move"), 2) << output;
    EXPECT_TRUE(contains(output, "Read-only file system; the graph stays in last.*.")) << output;
    EXPECT_TRUE(contains(output, "Graph: last")) << output;
    EXPECT_FALSE(contains(output, "Graph: deeper")) << output;
    EXPECT_EQ(size_of("disk/last.grf"), complete_raster);
    EXPECT_EQ(size_of("disk/deeper.prm"), -1);
    EXPECT_EQ(size_of("disk/deeper.grf"), -1);
}

// In-process: the record file stops taking writes after some rows (it was
// reopened read-only under the scan, a real failing write). The render stops
// and the row whose record could not be stored is taken back from the
// raster, so the two files agree.
TEST_F(WriteFailureTest, RowWhoseRecordCannotBeStoredIsTakenBack) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("back\n" + standard_answers);
    orv::Run& run = program.run;
    program.console.when(
        [&run] {
            if (run.params.rows_done != 41 || !run.files.prm_stream.is_open()) return false;
            return run.files.prm_stream.open("back.prm", "rb").ok();
        },
        "");
    EXPECT_EQ(program.start({}), 1);
    const std::string shown = program.console.transcript();
    EXPECT_TRUE(contains(shown, "Could not write back.prm: Bad file descriptor")) << shown;
    expect_consistent("back", 40);
}

}  // namespace
}  // namespace orv::test
