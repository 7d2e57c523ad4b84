// The built program killed with SIGKILL in the middle of a render leaves a
// graph that resumes to exactly the files of an uninterrupted render.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "storage/graph_params.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

constexpr long complete_raster = 480 * 640;
const std::string parameter_answers = "-0.5\n0\n3\n4\n";  // slow enough to be caught half-way

// Gives the program its whole input (its standard input closes after it).
void give_input(ChildProgram& child, const std::string& input) {
    child.type(input);
    child.close_input();
}

// Kills the program as soon as its raster holds some rows but not all.
// Returns true when it was killed, false when it ended first.
bool kill_half_way(ChildProgram& child, const std::string& raster) {
    for (;;) {
        long size = file_size(raster);
        if (size > 0 && size < complete_raster) {
            child.send(SIGKILL);
            (void)child.wait_exit(std::chrono::minutes(1));
            return true;
        }
        if (child.has_ended()) {
            EXPECT_EQ(child.wait_exit(std::chrono::minutes(1)), 0) << child.output();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

class ResumeProcessTest : public TemporaryDirectoryTest {
protected:
    // The program, headless and on one thread, working here.
    ChildOptions here() const { return child_in(directory_.path(), directory_.path() + ".out"); }
};

TEST_F(ResumeProcessTest, KilledRenderResumesToTheUninterruptedFiles) {
    {
        ChildProgram child(here());
        give_input(child, "whole\n" + parameter_answers);
        ASSERT_EQ(child.wait_exit(std::chrono::minutes(1)), 0) << child.output();
    }
    ASSERT_EQ(file_size("whole.grf"), complete_raster);

    // Killed twice: once as a new graph, once while resuming.
    std::string input = "name\n" + parameter_answers;
    int kills = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ChildProgram child(here());
        ASSERT_TRUE(child.started());
        give_input(child, input);
        input = "name\n";
        if (!kill_half_way(child, "name.grf")) {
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
        ChildProgram child(here());
        give_input(child, input);
        ASSERT_EQ(child.wait_exit(std::chrono::minutes(1)), 0) << child.output();
    }
    RecordProperty("kills", kills);
    EXPECT_EQ(read_bytes("name.prm"), read_bytes("whole.prm"));
    EXPECT_EQ(read_bytes("name.grf"), read_bytes("whole.grf"));
}

}  // namespace
}  // namespace orv::test
