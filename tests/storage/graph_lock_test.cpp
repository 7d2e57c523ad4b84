// Locking a graph's record: readers share, and writers keep everyone else
// out.
#include "storage/graph_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace orv::test {
namespace {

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

}  // namespace
}  // namespace orv::test
