// Test support: a fresh working directory per test, small file helpers for
// it, and the whole program run in-process on a board and a scripted console.
//
// TemporaryDirectory creates a directory with mkdtemp under $TMPDIR (or
// /tmp), makes it the working directory, and on destruction returns to the
// previous working directory and removes it with everything in it. Tests
// that derive from TemporaryDirectoryTest get one each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"
#include "board/board.h"
#include "support/scripted_console.h"

namespace orv::test {

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Absolute path of the directory.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

class TemporaryDirectoryTest : public ::testing::Test {
protected:
    TemporaryDirectory directory_;
};

// Files of the working directory. read_bytes gives an empty vector for a
// missing file; file_size gives -1 for it.
std::vector<uint8_t> read_bytes(const std::string& name);
void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& name);
long file_size(const std::string& name);

// The whole program in-process: run_program on the given board and a
// scripted console that the test fills before start(). The run state stays
// for inspection afterwards (and for the conditions of console.when()).
struct ProgramRun {
    explicit ProgramRun(Board& board_in) : board(board_in), run(board_in, console) {}
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Runs the program with these arguments (the mode letter first) and
    // returns its exit status, also kept in status.
    int start(const std::vector<std::string>& args = {});

    Board& board;
    ScriptedConsole console;
    Run run;
    int status = -1;
};

}  // namespace orv::test
