// The built program killed with SIGKILL in the middle of a render leaves a
// graph that resumes to exactly the files of an uninterrupted render.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "storage/graph_params.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

constexpr long complete_raster = 480 * 640;
const std::string parameter_answers = "-0.5\n0\n3\n4\n";  // slow enough to be caught half-way

// Starts the program headless and single-threaded in the working directory
// with this input on its standard input (a pipe, closed after it).
pid_t start_program(const std::string& input) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[0], STDIN_FILENO);
        int null_device = ::open("/dev/null", O_WRONLY);
        ::dup2(null_device, STDOUT_FILENO);
        ::dup2(null_device, STDERR_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::setenv("ORVANTIS_BOARD", "headless", 1);
        ::setenv("ORVANTIS_THREADS", "1", 1);
        ::execl(ORVANTIS_BINARY, ORVANTIS_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[0]);
    if (pid > 0) {
        ssize_t ignored = ::write(pipe_ends[1], input.data(), input.size());
        (void)ignored;
    }
    ::close(pipe_ends[1]);
    return pid;
}

// Waits for the program to end (killing it after a minute so no test hangs);
// returns its wait status.
int wait_for(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end within a minute";
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

// Kills the program as soon as its raster holds some rows but not all.
// Returns true when it was killed, false when it ended first.
bool kill_half_way(pid_t pid, const std::string& raster) {
    for (;;) {
        long size = file_size(raster);
        if (size > 0 && size < complete_raster) {
            ::kill(pid, SIGKILL);
            wait_for(pid);
            return true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

class ResumeProcessTest : public TemporaryDirectoryTest {};

TEST_F(ResumeProcessTest, KilledRenderResumesToTheUninterruptedFiles) {
    int status = wait_for(start_program("whole\n" + parameter_answers));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(file_size("whole.grf"), complete_raster);

    // Killed twice: once as a new graph, once while resuming.
    std::string input = "name\n" + parameter_answers;
    int kills = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        pid_t pid = start_program(input);
        ASSERT_GT(pid, 0);
        input = "name\n";
        if (!kill_half_way(pid, "name.grf")) {
            finished = true;  // rendered faster than it could be caught
            break;
        }
        ++kills;

        // What the kill left is a resumable graph: a whole record whose rows
        // are all stored, and at most the one row written before it was counted.
        std::vector<uint8_t> record = read_bytes("name.prm");
        ASSERT_EQ(record.size(), record_size);
        GraphParams params = decode_record(record.data());
        long counted = std::max(params.rows_done - 1, 0);
        long stored = file_size("name.grf") / 640;
        EXPECT_LE(counted, stored) << "rows_done " << params.rows_done;
        EXPECT_LE(stored, counted + 1) << "rows_done " << params.rows_done;
    }
    if (!finished) {
        status = wait_for(start_program(input));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    RecordProperty("kills", kills);
    EXPECT_EQ(read_bytes("name.prm"), read_bytes("whole.prm"));
    EXPECT_EQ(read_bytes("name.grf"), read_bytes("whole.grf"));
}

}  // namespace
}  // namespace orv::test
