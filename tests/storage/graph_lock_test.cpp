// Locking a graph's record: readers share, writers keep everyone else out,
// and where flock is missing the lock file that stands in for it: made with
// its owner, refused while its owner lives, taken over once the owner is
// gone from this host, and removed only by its own holder.
#include "storage/graph_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/lock_file.h"
#include "storage/process_owner.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

std::string text_of(const std::string& name) {
    const std::vector<uint8_t> bytes = read_bytes(name);
    return std::string(bytes.begin(), bytes.end());
}
void write_text(const std::string& name, const std::string& text) {
    write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

class GraphLockTest : public TemporaryDirectoryTest {};

// Who may hold a record at the same time: a file this program may write is
// locked exclusively; one it may only read (here a file with other names)
// is locked shared, so readers share it and only writers are kept out.
TEST_F(GraphLockTest, ReadersShareAndWritersKeepOthersOut) {
    using Purpose = GraphLock::Purpose;
    write_bytes("w.prm", {1});
    write_bytes("r.prm", {2});
    ASSERT_EQ(::link("r.prm", "r-also.prm"), 0);
    const struct {
        const char* what;
        const char* file;
        Purpose first, second;
        GraphLock::Outcome outcome;
    } cases[] = {
        {"a writer, then another", "w.prm", Purpose::write_or_read, Purpose::write_or_read, GraphLock::Outcome::in_use},
        {"a reader, then another", "r.prm", Purpose::write_or_read, Purpose::write_or_read, GraphLock::Outcome::held},
        {"a reader, then a writer", "r.prm", Purpose::write_or_read, Purpose::write, GraphLock::Outcome::in_use},
        {"a writer, then a reader", "r.prm", Purpose::write, Purpose::write_or_read, GraphLock::Outcome::in_use},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GraphLock first, second;
        ASSERT_EQ(first.acquire(c.file, false, c.first).outcome, GraphLock::Outcome::held);
        EXPECT_EQ(second.acquire(c.file, false, c.second).outcome, c.outcome);
    }
    GraphLock reader;
    ASSERT_EQ(reader.acquire("r.prm", false, Purpose::write_or_read).outcome, GraphLock::Outcome::held);
    EXPECT_TRUE(reader.shared());
    EXPECT_FALSE(reader.writable());
    EXPECT_EQ(reader.write_access().reason(), other_names_reason);
    reader.release();
    GraphLock writer;
    ASSERT_EQ(writer.acquire("r.prm", false, Purpose::write).outcome, GraphLock::Outcome::held);
    EXPECT_FALSE(writer.shared()) << "the work files are locked exclusively even when they cannot be written";
}

TEST_F(GraphLockTest, ALockFileIsTakenOnlyFromAProgramThatIsGone) {
    const std::string ours = owner_line(this_process());
    const struct {
        const char* what;
        std::string found;  // what the lock file holds before; empty: there is none
        LockFile::Outcome outcome;
        const char* reason;
    } cases[] = {
        {"no lock file", "", LockFile::Outcome::held, ""},
        {"one of a live program here", std::to_string(::getppid()) + " " + this_host() + "\n",
         LockFile::Outcome::in_use, "held by process"},
        {"one of a program gone from here", std::to_string(ended_process_id()) + " " + this_host() + "\n",
         LockFile::Outcome::held, ""},
        {"one of another host", std::to_string(ended_process_id()) + " elsewhere.example\n", LockFile::Outcome::in_use,
         "on elsewhere.example"},
        {"one naming no owner", "\n", LockFile::Outcome::refused, "names no owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        if (!c.found.empty()) write_text(".g.prm.lock", c.found);
        LockFile lock;
        const LockFile::Attempt attempt = lock.acquire("g.prm");
        EXPECT_EQ(attempt.outcome, c.outcome);
        EXPECT_NE(attempt.reason.reason().find(c.reason), std::string::npos) << attempt.reason.reason();
        EXPECT_EQ(text_of(".g.prm.lock"), c.outcome == LockFile::Outcome::held ? ours : c.found);
        lock.release();
        EXPECT_EQ(std::filesystem::exists(".g.prm.lock"), c.outcome != LockFile::Outcome::held)
            << "a holder removes its lock file, and only its own";
    }
}

// A symbolic link at the lock file's name is neither followed nor removed.
TEST_F(GraphLockTest, ALinkInTheLockFilesPlaceIsRefused) {
    ASSERT_EQ(::symlink("elsewhere", ".g.prm.lock"), 0);
    LockFile lock;
    const LockFile::Attempt attempt = lock.acquire("g.prm");
    EXPECT_EQ(attempt.outcome, LockFile::Outcome::refused);
    EXPECT_NE(attempt.reason.reason().find("symbolic link"), std::string::npos) << attempt.reason.reason();
    EXPECT_TRUE(std::filesystem::is_symlink(".g.prm.lock"));
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
}

// The lock file follows its file to a new name, never over another lock
// file; and once another program's file is in its place (after a take-over),
// its holder leaves that file alone.
TEST_F(GraphLockTest, ALockFileFollowsItsFileAndIsRemovedOnlyByItsHolder) {
    LockFile lock;
    ASSERT_EQ(lock.acquire("last.prm").outcome, LockFile::Outcome::held);
    EXPECT_TRUE(lock.follow("zz.prm"));
    EXPECT_FALSE(std::filesystem::exists(".last.prm.lock"));
    EXPECT_EQ(lock.path(), ".zz.prm.lock");
    write_text(".kept.prm.lock", "1 elsewhere.example\n");
    EXPECT_FALSE(lock.follow("kept.prm"));
    EXPECT_EQ(lock.path(), ".zz.prm.lock") << "a lock file that cannot follow stays where it was, held";

    ASSERT_TRUE(std::filesystem::remove(".zz.prm.lock"));
    write_text(".zz.prm.lock", "1 elsewhere.example\n");
    lock.release();
    EXPECT_EQ(text_of(".zz.prm.lock"), "1 elsewhere.example\n");
}

}  // namespace
}  // namespace orv::test
