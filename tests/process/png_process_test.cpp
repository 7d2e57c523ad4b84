// The built orvantis-png as a user runs it: a stop signal, a failed write
// or memory running out leaves nothing behind (and what a killed run left
// goes with the next), the largest poster stays small in memory, the
// progress bar shows on a terminal and only there, and the command line's
// answers and statuses.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"

#ifdef ORVANTIS_PNG_BINARY
namespace orv::test {
namespace {

using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_is_instrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memory_is_instrumented = true;
#else
constexpr bool memory_is_instrumented = false;
#endif
#else
constexpr bool memory_is_instrumented = false;
#endif

// The sanitizers' settings for a program run with a library preloaded
// before their own: the order is allowed, the rest kept.
std::string sanitizer_options_for_preloading() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
           "verify_asan_link_order=0";
}

// A graph with its record and no rows yet: everything is computed.
void new_graph(const std::string& name, const GraphParams& params) {
    RecordBytes record = encode_record(params);
    write_bytes(name + ".prm", std::vector<uint8_t>(record.begin(), record.end()));
    write_bytes(name + ".grf", {});
}

std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PngProcessTest : public TemporaryDirectoryTest {
protected:
    ChildOptions png(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        ChildOptions options = child_in(directory_.path(), directory_.path() + ".out");
        options.program = ORVANTIS_PNG_BINARY;
        options.arguments = arguments;
        options.environment = environment;
        return options;
    }
    void TearDown() override { std::filesystem::remove(directory_.path() + ".out"); }
};

// Whether the picture of deep.png is being written: its temporary file holds something.
bool writing_deep_picture() {
    for (const std::string& name : listing())
        if (name.rfind(".deep.png.", 0) == 0 && file_size(name) > 0) return true;
    return false;
}

// The deep view at multiplier 10 on two threads takes seconds at scale 4:
// the signal comes once the picture is being written. Every signal that
// would end the program stops it the same way: the status says which
// signal, one line says what happened, and neither the picture nor its
// temporary file is left; a second Ctrl-C, which ends the program at once,
// leaves nothing either. SIGXFSZ and SIGPIPE sent by another process are
// stops too (raised by the program's own writes they are failed writes).
TEST_F(PngProcessTest, AStopSignalHalfwayLeavesNothingBehind) {
    const struct {
        int signal_number;
        int times;
    } cases[] = {{SIGINT, 1},  {SIGTERM, 1},   {SIGINT, 2},  {SIGHUP, 1},  {SIGQUIT, 1}, {SIGUSR1, 1}, {SIGUSR2, 1},
                 {SIGALRM, 1}, {SIGVTALRM, 1}, {SIGXCPU, 1}, {SIGXFSZ, 1}, {SIGPIPE, 1}, {SIGQUIT, 2}, {SIGRTMIN, 1}};
    new_graph("deep", GraphParams{2500, 0, 1e-9, -0.743643887037151, 0.131825904205330});
    const std::vector<std::string> graph_only{"deep.grf", "deep.prm"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal_number << " x" << c.times);
        ChildProgram child(png({"--scale", "4", "deep"}, {"ORVANTIS_THREADS=2"}));
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(wait_until(writing_deep_picture, milliseconds(20000))) << child.output();
        for (int time = 0; time < c.times; ++time) child.send(c.signal_number);
        EXPECT_EQ(child.wait_exit(milliseconds(20000)), 128 + c.signal_number) << child.output();
        if (c.times == 1) {
            EXPECT_NE(child.output().find("orvantis-png: stopped ("), std::string::npos) << child.output();
            EXPECT_NE(child.output().find("deep.png was not written"), std::string::npos) << child.output();
        }
        EXPECT_EQ(listing(), graph_only);
    }
}

// Ctrl-Z stops the program and fg continues it: the picture is finished
// as if nothing had happened.
TEST_F(PngProcessTest, StoppedAndContinuedItFinishesThePicture) {
    new_graph("deep", GraphParams{2500, 0, 1e-9, -0.743643887037151, 0.131825904205330});
    ChildProgram child(png({"--scale", "2", "deep"}, {"ORVANTIS_THREADS=2"}));
    ASSERT_TRUE(wait_until(writing_deep_picture, milliseconds(20000))) << child.output();
    child.send(SIGTSTP);
    ASSERT_TRUE(child.wait_stopped(milliseconds(5000)));
    child.send(SIGCONT);
    EXPECT_EQ(child.wait_exit(milliseconds(60000)), 0) << child.output();
    EXPECT_EQ(listing(), (std::vector<std::string>{"deep.grf", "deep.png", "deep.prm"}));
}

// A write that fails on the way (here the file size limit, as a full disk
// would): status 1, one line with the reason, and nothing left behind.
TEST_F(PngProcessTest, AFailedWriteLeavesNothingBehind) {
    new_graph("g", GraphParams{500, 0, 3.75, -0.5, 0.0});
    ChildOptions options = png({"--scale", "4", "g"});
    options.file_size_limit = 100000;
    ChildProgram child(options);
    EXPECT_EQ(child.wait_exit(milliseconds(20000)), 1);
    const std::string output = child.output();
    EXPECT_EQ(output.rfind("orvantis-png: cannot write g.png: File too large\n", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(listing(), (std::vector<std::string>{"g.grf", "g.prm"}));
}

// What SIGKILL leaves (its temporary file, named with its PID) is removed
// by the next run that writes the same picture, once that PID is gone.
TEST_F(PngProcessTest, TheTemporaryFileOfAKilledRunIsRemovedByTheNext) {
    new_graph("deep", GraphParams{2500, 0, 1e-9, -0.743643887037151, 0.131825904205330});
    {
        ChildProgram killed(png({"--scale", "4", "deep"}, {"ORVANTIS_THREADS=2"}));
        ASSERT_TRUE(wait_until(writing_deep_picture, milliseconds(20000))) << killed.output();
        killed.send(SIGKILL);
        EXPECT_EQ(killed.wait_exit(milliseconds(20000)), -1);
    }
    ASSERT_EQ(listing().size(), 3u) << "the killed run's temporary file";
    ChildProgram next(png({"deep"}));
    EXPECT_EQ(next.wait_exit(milliseconds(20000)), 0) << next.output();
    EXPECT_EQ(listing(), (std::vector<std::string>{"deep.grf", "deep.png", "deep.prm"}));
}

// With too little memory for its threads and buffers, the program ends
// with "memory ran out" and status 255 and leaves nothing behind; with a
// little more it writes the picture on fewer threads than asked for. The
// limit grows from what cannot even load the program to what is enough.
TEST_F(PngProcessTest, MemoryThatRunsOutEndsWithTheReasonAndLeavesNothing) {
    if (memory_is_instrumented) GTEST_SKIP() << "the sanitizer reserves far more address space than any limit here";
    new_graph("g", GraphParams{500, 0, 3.0, -0.5, 0.0});
    int ran_out = 0;
    bool written = false;
    for (long mebibytes = 4; mebibytes <= 64 && !written; ++mebibytes) {
        SCOPED_TRACE(testing::Message() << mebibytes << " MiB of address space");
        ChildOptions options = png({"--scale", "4", "g"}, {"ORVANTIS_THREADS=256"});
        options.address_space_limit = mebibytes << 20;
        ChildProgram child(options);
        const int status = child.wait_exit(milliseconds(60000));
        const std::string output = child.output();
        if ((status == 127 || status == -1) && ran_out == 0 && output.rfind("orvantis-png: ", 0) != 0) {
            // Not even the program's libraries could be mapped: it never ran.
        } else if (status == 255) {
            ++ran_out;
            EXPECT_EQ(output, "orvantis-png: memory ran out\n");
        } else {
            ASSERT_EQ(status, 0) << output;
            written = true;
        }
        EXPECT_EQ(listing(), written ? (std::vector<std::string>{"g.grf", "g.png", "g.prm"})
                                     : (std::vector<std::string>{"g.grf", "g.prm"}));
    }
    EXPECT_TRUE(written);
    EXPECT_GT(ran_out, 0) << "no limit made memory run out while the picture was written";
}

// The end of the write fails: the sync (a disk that reports an error), or
// the rename on a file system without a no-replace rename, whose fallback
// (a hard link, then the removal of the temporary name) works, or fails at
// the removal. A failure is status 1 with its reason in one line, and
// nothing is left behind.
TEST_F(PngProcessTest, AWriteThatFailsAtTheEndIsReported) {
    new_graph("g", GraphParams{500, 0, 3.75, -0.5, 0.0});
    const struct {
        const char* failures;  // what fails (tests/support/fail_calls.c)
        int status;
        const char* output;  // how it begins
    } cases[] = {
        {"fsync:EIO:.part", 1, "orvantis-png: cannot write g.png: Input/output error\n"},
        {"renameat2:EINVAL:.part", 0, "g.png: 1280 x 960 pixels, scale 2"},
        {"renameat2:EINVAL:.part;unlink:EBUSY:.part:1", 1, "orvantis-png: cannot write g.png: cannot remove ./.g.png."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        ChildOptions options = png({"--scale", "2", "g"});
        options.run_through = {"/usr/bin/env", std::string("LD_PRELOAD=") + ORVANTIS_FAIL_CALLS,
                               std::string("ORVANTIS_FAIL=") + c.failures, sanitizer_options_for_preloading()};
        ChildProgram child(options);
        EXPECT_EQ(child.wait_exit(milliseconds(20000)), c.status);
        const std::string output = child.output();
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(listing(), c.status == 0 ? (std::vector<std::string>{"g.grf", "g.png", "g.prm"})
                                           : (std::vector<std::string>{"g.grf", "g.prm"}));
        std::filesystem::remove("g.png");
    }
}

// 10240 x 7680 pixels, written as they are computed: far less memory than
// the 75 MiB the picture would take whole. The view lies outside the set,
// so the run is short. Without a terminal there is no progress bar, only
// the closing line.
TEST_F(PngProcessTest, TheLargestPosterStaysSmallInMemory) {
    new_graph("outside", GraphParams{250, 0, 1.0, 10.0, 10.0});
    ChildProgram child(png({"--scale", "16", "outside"}, {"ORVANTIS_THREADS="}));
    ASSERT_EQ(child.wait_exit(milliseconds(120000)), 0) << child.output();
    const std::string output = child.output();
    EXPECT_EQ(output.rfind("outside.png: 10240 x 7680 pixels, scale 16, sum test, ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(output.find('\r'), std::string::npos);
    std::vector<uint8_t> header = read_bytes("outside.png");
    ASSERT_GE(header.size(), 24u);
    auto big_endian = [&header](size_t at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    EXPECT_EQ(big_endian(16), 10240);
    EXPECT_EQ(big_endian(20), 7680);
    if (memory_is_instrumented) GTEST_SKIP() << "the sanitizer's own memory hides the program's";
    EXPECT_LT(child.peak_memory_kib(), 64 * 1024) << "peak resident set in KiB";
}

// On a terminal (a pseudo-terminal here) the bar shows on standard error,
// redrawn in place, and is erased before the closing line.
TEST_F(PngProcessTest, TheProgressBarShowsOnATerminal) {
    new_graph("g", GraphParams{500, 0, 3.75, -0.5, 0.0});
    std::string program = ORVANTIS_PNG_BINARY;
    char argument_scale[] = "--scale", argument_value[] = "2", argument_name[] = "g";
    char* argv[] = {program.data(), argument_scale, argument_value, argument_name, nullptr};
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) seen.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR) continue;
        else break;  // EIO: the program has gone and the terminal is closed
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_NE(seen.find("\r[------------------------------]   0/960 rows"), std::string::npos) << seen;
    EXPECT_NE(seen.find("960/960 rows"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r\x1b[Kg.png: 1280 x 960 pixels, scale 2, sum test"), std::string::npos) << seen;
}

TEST_F(PngProcessTest, AnswersAndStatusesOfTheCommandLine) {
    new_graph("g", GraphParams{250, 0, 3.0, -0.5, 0.0});
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* output;  // how it begins
    } cases[] = {
        {{"--help"}, 0, "Usage: orvantis-png [--scale N [--mode s|f]] [--palette P] [--force] NAME [OUT.png]\n"},
        {{"-h"}, 0, "Usage: orvantis-png "},
        {{"g.prm", "g.jpg"}, 2, "orvantis-png: the picture's name must end in .png, and g.jpg does not\n"},
        {{"--version"}, 0, "orvantis-png " ORVANTIS_VERSION "\n"},
        {{"--scale", "17", "g"}, 2, "orvantis-png: --scale takes a whole number from 1 to 16, not \"17\"\n"},
        {{"--scale", "2", "nothing"}, 2, "orvantis-png: cannot open nothing.prm: "},
        {{"--scale", "2", "g", "no/such/dir.png"},
         2,
         "orvantis-png: cannot write no/such/dir.png: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ChildProgram child(png(c.arguments));
        EXPECT_EQ(child.wait_exit(milliseconds(20000)), c.status);
        const std::string output = child.output();
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
        if (c.status != 0) {
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        }
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"g.grf", "g.prm"}));
}

}  // namespace
}  // namespace orv::test
#endif
