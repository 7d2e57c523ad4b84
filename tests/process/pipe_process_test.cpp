// The built program driven through a pipe in an empty directory, on the
// headless board: what a script or a shell user sees.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/graph_params.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

struct ProcessResult {
    int status = -1;
    std::string out, err;
};

std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class PipeProcessTest : public TemporaryDirectoryTest {
protected:
    // Runs the binary in the working directory with input on a pipe as its
    // standard input; its output is kept beside the directory, not in it.
    ProcessResult run_binary(const std::string& input, const std::string& environment,
                             const std::string& arguments = "") {
        std::string out_path = directory_.path() + ".out", err_path = directory_.path() + ".err";
        std::string command = "env -u DISPLAY " + environment + " " + shell_quoted(ORVANTIS_BINARY) + " " + arguments +
                              " > " + shell_quoted(out_path) + " 2> " + shell_quoted(err_path);
        // The program may stop reading early; a closed pipe must not end the test.
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        ProcessResult result;
        if (std::FILE* pipe = ::popen(command.c_str(), "w")) {
            std::fwrite(input.data(), 1, input.size(), pipe);
            int status = ::pclose(pipe);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::signal(SIGPIPE, previous);
        result.out = read_text(out_path);
        result.err = read_text(err_path);
        std::filesystem::remove(out_path);
        std::filesystem::remove(err_path);
        return result;
    }

    static GraphParams stored_record(const std::string& name) {
        std::vector<uint8_t> bytes = read_bytes(name);
        EXPECT_EQ(bytes.size(), record_size);
        return bytes.size() == record_size ? decode_record(bytes.data()) : GraphParams{};
    }
};

const char* const headless = "ORVANTIS_BOARD=headless ORVANTIS_SNAPSHOT=spiral.png";

TEST_F(PipeProcessTest, NewGraphThroughAPipe) {
    ProcessResult result = run_binary("spiral\n-0.5\n0\n3\n1\n", headless);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(stored_record("spiral.prm"), (GraphParams{250, 481, 3.0, -0.5, 0.0}));
    EXPECT_EQ(file_size("spiral.grf"), 307200);
    std::vector<uint8_t> png = read_bytes("spiral.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    for (const char* line : {"Graph: spiral", "Real Center: -0.5000000000", "Imag Center: 0.0000000000",
                             "Size:        3.0000000000", "Scaling:     1"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    // The help rows are for a screen: a log of the run is left without them.
    EXPECT_EQ(result.out.find("Esc stops"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Over the picture"), std::string::npos) << result.out;
}

// The Esc behind the last answer is waiting when the first row is done,
// whether a line end comes between them or not (an answer ends at the Esc).
TEST_F(PipeProcessTest, EscBehindTheAnswersStopsAfterTheFirstRow) {
    for (const char* input : {"spiral\n-0.5\n0\n3\n1\n\033", "spiral\n-0.5\n0\n3\n1\033", "spiral\n-0.5 0 3 1\033"}) {
        SCOPED_TRACE(input);
        std::filesystem::remove("spiral.prm");
        std::filesystem::remove("spiral.grf");
        ProcessResult result = run_binary(input, headless);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(stored_record("spiral.prm"), (GraphParams{250, 2, 3.0, -0.5, 0.0}));
        EXPECT_EQ(file_size("spiral.grf"), 640);
        EXPECT_NE(result.out.find("Graph: spiral"), std::string::npos);
    }
}

TEST_F(PipeProcessTest, UnknownBoardIsRefused) {
    ProcessResult result = run_binary("spiral\n-0.5\n0\n3\n1\n", "ORVANTIS_BOARD=bogus");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("bogus"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("headless"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("window"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

// Without a display and without a board asked for, the run goes on headless
// and says why on the console, where the first screen cannot hide it.
TEST_F(PipeProcessTest, HeadlessFallbackSaysWhyOnTheConsole) {
#if !ORVANTIS_HAVE_WINDOW
    GTEST_SKIP() << "this build has no window board, so there is no window to fall back from";
#endif
    ProcessResult result = run_binary("spiral\n-0.5\n0\n3\n1\n",
                                      "-u ORVANTIS_BOARD -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string why = "No window: there is no display";
    const size_t first = result.out.find(why);
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_LT(first, result.out.find("Enter Graph Name")) << "shown on the first screen";
    EXPECT_NE(result.out.find(why, result.out.find("Graph: spiral")), std::string::npos) << "and under the summary";
}

// --help and --version answer and touch nothing, whatever the input holds.
TEST_F(PipeProcessTest, HelpAndVersionTouchNoFile) {
    ProcessResult help = run_binary("spiral\n-0.5\n0\n3\n1\n", headless, "--help");
    EXPECT_EQ(help.status, 0) << help.err;
    for (const char* part : {"Usage: orvantis [MODE [GRAPH]]", "ORVANTIS_BOARD", "ORVANTIS_THREADS",
                             "this CPU runs: reference, scalar-cycle", "NAME.prm", "Exit status"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    EXPECT_EQ(run_binary("", headless, "-h").out, help.out);
    ProcessResult version = run_binary("", headless, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("orvantis ", 0), 0u) << version.out;
    EXPECT_TRUE(std::filesystem::is_empty("."));
    // An answer that cannot be written out (a full device) is no answer.
    for (const char* request : {"--help", "--version"}) {
        const std::string command = shell_quoted(ORVANTIS_BINARY) + " " + request + " > /dev/full 2> /dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << request;
    }
}

// A kernel name that no kernel of this CPU has is named on standard error
// and on the first screen, with the names there are; the fastest renders.
TEST_F(PipeProcessTest, UnknownKernelIsNamedWithTheKernelsThereAre) {
    ProcessResult result = run_binary("spiral\n-0.5\n0\n3\n1\n", std::string(headless) + " ORVANTIS_KERNEL=avx1024");
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string said = "ORVANTIS_KERNEL=avx1024 names no kernel this CPU runs (reference, scalar-cycle";
    EXPECT_EQ(result.err.rfind("orvantis: " + said, 0), 0u) << result.err;
    EXPECT_NE(result.out.find(said), std::string::npos) << result.out;
    EXPECT_LT(result.out.find(said), result.out.find("Enter the Real Center")) << "not on the first screen";
    EXPECT_EQ(file_size("spiral.grf"), 307200);
}

// The input ends before the graph could start: no files stay behind.
TEST_F(PipeProcessTest, InputEndingAtAPromptLeavesNothing) {
    ProcessResult result = run_binary("spiral\n-0.5\n", headless);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.out.find("input ended"), std::string::npos) << result.out;
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

}  // namespace
}  // namespace orv::test
