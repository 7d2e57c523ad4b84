// Putting a directory right after programs that died in it: a group move
// left at any point by a dead program is finished (or undone, when a new
// name was taken meanwhile) so the graph is whole under one name; a live
// program's move and what cannot be read are left alone; the temporary
// files of dead programs of this host go, everything else stays.
#include "storage/recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/group_move.h"
#include "storage/process_owner.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_here() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool has(const std::vector<std::string>& told, const std::string& part) {
    return std::any_of(told.begin(), told.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The record a program writes before it moves last.prm and last.grf to
// zz.*, as the program of the owner given left it.
void write_intent(long owner_pid) {
    std::string text = "orvantis group move 1\nowner " + owner_line(ProcessOwner{owner_pid, this_host()});
    for (const char* extension : {".prm", ".grf"}) {
        struct stat status {};
        ASSERT_EQ(::lstat((std::string("last") + extension).c_str(), &status), 0);
        text += std::to_string(status.st_dev) + " " + std::to_string(status.st_ino) + " last" + extension + " zz" +
                extension + "\n";
    }
    write_bytes(".last.moving", std::vector<uint8_t>(text.begin(), text.end()));
}

class RecoveryTest : public TemporaryDirectoryTest {};

TEST_F(RecoveryTest, AMoveLeftHalfDoneIsFinishedOrUndoneWhole) {
    const std::vector<uint8_t> record(28, 1), rows(640, 2), other(5, 3);
    const struct {
        const char* what;
        long owner;
        std::function<void()> progress;  // what the program did before it stopped
        std::vector<std::string> names;  // afterwards
        const char* told;
    } cases[] = {
        {"nothing moved yet", ended_process_id(), [] {}, {"zz.grf", "zz.prm"}, "was finished"},
        {"the record moved, not the rows",
         ended_process_id(),
         [] { fs::rename("last.prm", "zz.prm"); },
         {"zz.grf", "zz.prm"},
         "was finished"},
        {"every file moved",
         ended_process_id(),
         [] {
             fs::rename("last.prm", "zz.prm");
             fs::rename("last.grf", "zz.grf");
         },
         {"zz.grf", "zz.prm"},
         ""},
        {"a new name taken meanwhile",
         ended_process_id(),
         [&] {
             fs::rename("last.prm", "zz.prm");
             write_bytes("zz.grf", other);
         },
         {"last.grf", "last.prm", "zz.grf"},
         "was undone (zz.grf exists)"},
        {"the program still at it", ::getpid(), [] {}, {".last.moving", "last.grf", "last.prm"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        write_bytes("last.prm", record);
        write_bytes("last.grf", rows);
        write_intent(c.owner);
        c.progress();
        const std::vector<std::string> told = recover_directory();
        EXPECT_EQ(names_here(), c.names);
        const std::string prm = fs::exists("zz.prm") && !fs::exists("last.prm") ? "zz.prm" : "last.prm";
        EXPECT_EQ(read_bytes(prm), record);
        EXPECT_EQ(read_bytes(prm == "zz.prm" ? "zz.grf" : "last.grf"), rows) << "the record and its rows together";
        EXPECT_EQ(told.empty(), *c.told == '\0');
        if (*c.told != '\0') {
            EXPECT_TRUE(has(told, c.told)) << (told.empty() ? "" : told.front());
        }
    }
}

TEST_F(RecoveryTest, ARecordThatCannotBeReadIsLeftAndSaid) {
    write_bytes(".last.moving", {'x', '\n'});
    const std::vector<std::string> told = recover_directory();
    EXPECT_TRUE(has(told, ".last.moving cannot be read (it is not an intent record Orvantis can read)"));
    EXPECT_TRUE(fs::exists(".last.moving"));
}

// A move that works leaves nothing of itself; one whose new name is taken
// changes nothing.
TEST_F(RecoveryTest, AMoveIsWholeOrNothing) {
    write_bytes("a.prm", {1});
    write_bytes("a.grf", {2});
    const GroupMove moved = move_as_group("a", {{"a.prm", "b.prm"}, {"a.grf", "b.grf"}});
    EXPECT_EQ(moved.state, GroupMoveState::moved);
    EXPECT_TRUE(moved.unsynced);
    EXPECT_EQ(names_here(), (std::vector<std::string>{"b.grf", "b.prm"}));

    write_bytes("c.grf", {3});
    const GroupMove refused = move_as_group("b", {{"b.prm", "c.prm"}, {"b.grf", "c.grf"}});
    EXPECT_EQ(refused.state, GroupMoveState::not_moved);
    EXPECT_EQ(refused.reason.error_number(), EEXIST);
    EXPECT_EQ(refused.failed_at, 1u);
    EXPECT_EQ(names_here(), (std::vector<std::string>{"b.grf", "b.prm", "c.grf"}));
    EXPECT_EQ(read_bytes("c.grf"), std::vector<uint8_t>{3});
}

// Only temporary files of this host's dead programs go: not those of a
// live program or of another host, nor what only looks like one.
TEST_F(RecoveryTest, TemporaryFilesOfDeadProgramsGo) {
    const std::string host = this_host(), dead = std::to_string(ended_process_id());
    const std::string live = std::to_string(::getppid());
    const std::vector<std::string> kept = {".g.rgb." + live + ".0." + host + ".part",
                                           ".g.rgb." + dead + ".0.elsewhere.part",
                                           "g.rgb." + dead + ".0." + host + ".part",
                                           ".g.rgb." + dead + "." + host + ".part", "g.grf"};
    for (const std::string& name : kept) write_bytes(name, {1});
    for (const std::string& name :
         {".g.rgb." + dead + ".0." + host + ".part", ".x.png." + dead + ".12." + host + ".part",
          ".last.moving." + dead + ".0." + host + ".part"})
        write_bytes(name, {1});
    fs::create_directory(".d.png." + dead + ".0." + host + ".part");
    EXPECT_TRUE(recover_directory().empty());
    std::vector<std::string> expected = kept;
    expected.push_back(".d.png." + dead + ".0." + host + ".part");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_here(), expected);
}

}  // namespace
}  // namespace orv::test
