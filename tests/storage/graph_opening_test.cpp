// Opening a graph's files for a run: each outcome on small files in a
// temporary directory, with what the open leaves open and on disk.
#include "storage/graph_opening.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/graph_params.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Only rows_done varies, so two records differ in nothing else. The number stored runs one above
// the rows it stands for: the cases below expect record(5) to yield 4 rows and record(11) to yield
// 10.
Bytes record(int16_t rows_done) {
    RecordBytes bytes = encode_record(GraphParams{500, rows_done, 3.0, -0.5, 0.0});
    return Bytes(bytes.begin(), bytes.end());
}

// A deep graph's record.
Bytes deep_record(int16_t rows_done, int32_t limit = 1000) {
    // The limit is a parameter because one case needs a record that is well formed and still
    // turned down: 20000 fails the check in open_and_observe, while the default of 1000 passes it.
    const std::string text = encode_deep_record(DeepRecord{"-1.74972", "1e-20", "3e-40", limit, false, rows_done});
    return Bytes(text.begin(), text.end());
}

// Whole rows of recognisable bytes, and extra bytes of a row cut short.
Bytes rows(int count, size_t extra = 0) {
    // extra is a tail shorter than a row, so rows(6, 100) with 640-byte rows is 3940 bytes: six
    // whole rows and a fragment.
    Bytes raster(static_cast<size_t>(count) * row_bytes + extra);
    // The quotient adds 7 for each row. Without it the bytes would repeat every 256, and as two
    // rows are 1280 bytes, rows 0 and 2 would be identical. With it they start at 0 and 14, so a
    // misplaced row shows up. A byte depends only on its index, which makes rows(3) an exact
    // prefix of rows(3, 5).
    for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(i * 7 / row_bytes + i);
    return raster;
}

// Every name in the directory with what it holds (a link: its target).
std::map<std::string, Bytes> directory_contents() {
    // A sorted map, so that two snapshots compare equal whatever order the directory lists its
    // entries in.
    std::map<std::string, Bytes> contents;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        // Links are tested first because is_regular_file() follows them: a link to a file would
        // otherwise be recorded as the target's bytes, and replacing the link by a copy would go
        // unseen.
        if (entry.is_symlink()) {
            const std::string target = std::filesystem::read_symlink(entry.path()).string();
            contents[name] = Bytes(target.begin(), target.end());
        } else {
            // What is neither a link nor a regular file, such as a directory, gets a one-byte
            // marker: its presence is compared, its contents are not.
            contents[name] = entry.is_regular_file() ? read_bytes(name) : Bytes{'/'};
        }
    }
    return contents;
}

// What an open came to, and what it left open.
struct Observed {
    GraphState state = GraphState::refused;
    RecordFormat format = RecordFormat::standard;
    Refusal refusal = Refusal::none;
    int rows_taken = -1, rows_counted = -1;
    size_t record_length = 0;
    bool record_open = false, raster_open = false, locked = false;
    long raster_position = -1;
};

// The caller owns the lock and the files, so they stay open after the return and the sizes on disk
// can be checked while the graph is still held.
Observed open_and_observe(const std::string& name, GraphLock& lock, GraphFiles& files) {
    // A check that finds a limit above 10000 more than the machine allows.
    const GraphOpening opening = open_graph(name, lock, files, [](const DeepRecord& record) {
        return record.limit > 10000 ? std::string("too high a limit") : std::string();
    });
    // The initialisers follow the order in which Observed declares its members. raster_position is
    // left out and keeps -1 unless the raster is open.
    Observed seen{opening.state,
                  opening.format,
                  opening.refusal,
                  opening.rows_taken(),
                  opening.rows_counted,
                  opening.record_length,
                  files.prm_stream.is_open(),
                  files.grf_stream.is_open(),
                  lock.held()};
    if (seen.raster_open) (void)files.grf_stream.tell(seen.raster_position);
    return seen;
}

// The open as a user who may read the directory but not write it: as root,
// in a child that has become nobody; otherwise here, the files and the
// directory made read-only.
Observed open_as_reader(const std::string& name) {
    // Mode bits bind the owner too, so this is enough for an ordinary user. The directory keeps
    // its execute bit, without which the files in it could not be reached by name.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.is_regular_file()) ::chmod(entry.path().c_str(), 0444);
    ::chmod(".", 0555);
    // These end with this function, so what was open or locked is known to the caller only through
    // the Observed returned.
    GraphLock lock;
    GraphFiles files;
    // Root passes over the mode bits and could write anyway, hence the child below. Privileges are
    // dropped there because the test process could not take them back for the cases that follow.
    if (::geteuid() != 0) return open_and_observe(name, lock, files);
    int channel[2];
    // Without a pipe the default outcome goes back, and the comparison of the refusal or the state
    // then fails the case.
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    // The child must end in _exit: returning would let it run the remaining cases a second time
    // and flush output buffers copied from the parent.
    if (child == 0) {
        ::close(channel[0]);
        Observed seen;
        // The group goes first, because after setuid the process no longer has the right to change
        // it. If either call fails, the default outcome is sent rather than one seen as root.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) seen = open_and_observe(name, lock, files);
        // The object is far smaller than what a pipe takes in one piece, so one write and one read
        // carry it whole.
        const bool sent = ::write(channel[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    Observed seen;
    // The parent has closed its own write end by now. Were it still open, a child that died
    // without writing would leave this read waiting for ever; as it is, the read returns 0 and got
    // is false.
    const bool got = ::read(channel[0], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    ::close(channel[0]);
    // Reaps the child, so that it does not linger as a zombie; the verdict comes from what was
    // read.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(got) << "the child sent no outcome";
    return seen;
}

// One row of the table. rows_taken is compared only for resumable, complete and read_only, and
// format for every state but refused; elsewhere they are fillers.
struct Case {
    const char* what;
    // Runs inside the case's own directory, before the snapshot that the result is compared with.
    std::function<void()> setup;
    GraphState state;
    Refusal refusal;
    int rows_taken;
    const char* name = "g";
    bool as_reader = false;  // opened by a user who cannot write here
    // Also picks the extension of the record file that the checks look at.
    RecordFormat format = RecordFormat::standard;
};

class GraphOpeningTest : public TemporaryDirectoryTest {};

// Each case gets an empty directory, is set up, photographed, opened, and then checked by the
// rules of its expected state. The other lock is declared before the table because two setups
// capture it by reference.
TEST_F(GraphOpeningTest, EachOutcomeAndWhatItLeaves) {
    // A lock another program holds, for the case that needs one.
    std::unique_ptr<GraphLock> other_program;
    const std::vector<Case> cases = {
        {"nothing under the name", [] {}, GraphState::new_graph, Refusal::none, 0},
        {"a record cut short beside no rows", [] { write_bytes("g.prm", Bytes(10, 1)); }, GraphState::new_graph,
         Refusal::none, 0},
        {"a record and its rows",
         [] {
             write_bytes("g.prm", record(5));
             write_bytes("g.grf", rows(4));
         },
         GraphState::resumable, Refusal::none, 4},
        {"rows past the record and a row cut short",
         [] {
             // The smaller of the two counts wins: the record stands for 4 rows, so 3940 bytes are
             // cut to 2560.
             write_bytes("g.prm", record(5));
             write_bytes("g.grf", rows(6, 100));
         },
         GraphState::resumable, Refusal::none, 4},
        {"fewer rows than the record counts",
         [] {
             // Here the raster is the smaller: 3 whole rows and 5 bytes against 10 in the record,
             // so 1920 bytes remain.
             write_bytes("g.prm", record(11));
             write_bytes("g.grf", rows(3, 5));
         },
         GraphState::resumable, Refusal::none, 3},
        {"a record and no raster", [] { write_bytes("g.prm", record(11)); }, GraphState::resumable, Refusal::none, 0},
        {"a record of no rows beside the bottom row",
         [] {
             // The exception to one less than rows_done: with 0 in the record, a whole row on disk
             // is still taken.
             write_bytes("g.prm", record(0));
             write_bytes("g.grf", rows(1));
         },
         GraphState::resumable, Refusal::none, 1},
        {"every row",
         [] {
             // The 3 bytes past the last row have to survive, since a complete graph is compared
             // with its snapshot and not trimmed.
             write_bytes("g.prm", record(rows_done_complete));
             write_bytes("g.grf", rows(raster_rows, 3));
         },
         GraphState::complete, Refusal::none, raster_rows},
        {"rows_done past complete",
         [] {
             write_bytes("g.prm", record(900));
             write_bytes("g.grf", rows(raster_rows));
         },
         GraphState::complete, Refusal::none, raster_rows},
        {"another user's graph",
         [] {
             write_bytes("g.prm", record(11));
             write_bytes("g.grf", rows(10));
         },
         GraphState::read_only, Refusal::none, 10, "g", true},
        {"another user's complete graph",
         [] {
             write_bytes("g.prm", record(rows_done_complete));
             write_bytes("g.grf", rows(raster_rows));
         },
         GraphState::read_only, Refusal::none, raster_rows, "g", true},
        {"open in another program",
         [&other_program] {
             write_bytes("g.prm", record(11));
             // On the heap and owned outside the lambda, so the lock outlives the setup. Both
             // locks belong to this process, so the open must see a conflict between two GraphLock
             // objects, which fcntl's per-process locks would not report.
             other_program = std::make_unique<GraphLock>();
             ASSERT_EQ(other_program->acquire("g.prm", false).outcome, GraphLock::Outcome::held);
         },
         GraphState::refused, Refusal::in_use, 0},
        {"a link in the raster's place",
         [] {
             write_bytes("g.prm", record(11));
             // The target holds valid rows, so it is the link itself that causes the refusal, and
             // the snapshot shows that the target was not touched.
             write_bytes("elsewhere", rows(10));
             ASSERT_EQ(::symlink("elsewhere", "g.grf"), 0);
         },
         GraphState::refused, Refusal::irregular_file, 0},
        {"a directory in the record's place", [] { std::filesystem::create_directory("g.prm"); }, GraphState::refused,
         Refusal::cannot_open, 0},
        {"rows without a record", [] { write_bytes("g.grf", rows(2)); }, GraphState::refused, Refusal::missing_record,
         0},
        {"a record cut short beside rows",
         [] {
             write_bytes("g.prm", Bytes(10, 1));
             write_bytes("g.grf", rows(2));
         },
         GraphState::refused, Refusal::damaged_record, 0},
        // Files with other names (hard links) are never written through:
        // a new graph there is refused, a stored one can only be shown.
        {"an empty record with other names",
         [] {
             write_bytes("elsewhere", {});
             ASSERT_EQ(::link("elsewhere", "g.prm"), 0);
         },
         GraphState::refused, Refusal::irregular_file, 0},
        {"an empty raster with other names and no record",
         [] {
             write_bytes("elsewhere", {});
             ASSERT_EQ(::link("elsewhere", "g.grf"), 0);
         },
         GraphState::refused, Refusal::irregular_file, 0},
        {"a record with other names",
         [] {
             write_bytes("elsewhere", record(11));
             ASSERT_EQ(::link("elsewhere", "g.prm"), 0);
             write_bytes("g.grf", rows(10));
         },
         GraphState::read_only, Refusal::none, 10},
        {"rows with other names",
         [] {
             write_bytes("g.prm", record(11));
             // The 7 extra bytes would be cut off in a resumable graph; here they must stay,
             // because cutting them would change the file under its other name as well.
             write_bytes("elsewhere", rows(10, 7));
             ASSERT_EQ(::link("elsewhere", "g.grf"), 0);
         },
         GraphState::read_only, Refusal::none, 10},
        {"the name of the zoom's work files", [] {}, GraphState::new_graph, Refusal::none, 0, "last"},
        {"a directory that cannot be written", [] {}, GraphState::refused, Refusal::cannot_create, 0, "g", true},
        {"a deep record and its rows",
         [] {
             write_bytes("g.deep", deep_record(5));
             write_bytes("g.grf", rows(6, 7));
         },
         GraphState::resumable, Refusal::none, 4, "g", false, RecordFormat::deep},
        {"a deep record beside an empty standard record",
         [] {
             // An empty g.prm does not count as a second record, so the deep one decides. Once
             // g.prm holds a record, as in the case of both kinds below, the name is refused.
             write_bytes("g.deep", deep_record(0));
             write_bytes("g.prm", Bytes{});
         },
         GraphState::resumable, Refusal::none, 0, "g", false, RecordFormat::deep},
        {"a complete deep graph",
         [] {
             write_bytes("g.deep", deep_record(rows_done_complete));
             write_bytes("g.grf", rows(raster_rows));
         },
         GraphState::complete, Refusal::none, raster_rows, "g", false, RecordFormat::deep},
        {"another user's deep graph",
         [] {
             write_bytes("g.deep", deep_record(11));
             write_bytes("g.grf", rows(10));
         },
         GraphState::read_only, Refusal::none, 10, "g", true, RecordFormat::deep},
        {"a deep graph open in another program",
         [&other_program] {
             write_bytes("g.deep", deep_record(11));
             other_program = std::make_unique<GraphLock>();
             ASSERT_EQ(other_program->acquire("g.deep", false).outcome, GraphLock::Outcome::held);
         },
         GraphState::refused, Refusal::in_use, 0},
        {"both kinds of record",
         [] {
             write_bytes("g.deep", deep_record(11));
             write_bytes("g.prm", record(11));
             write_bytes("g.grf", rows(10));
         },
         GraphState::refused, Refusal::two_records, 0},
        {"a damaged deep record",
         [] {
             Bytes damaged = deep_record(11);
             // Three bytes off the end leave most of the text intact, so a record that merely
             // begins well must not be accepted.
             damaged.resize(damaged.size() - 3);
             write_bytes("g.deep", damaged);
             write_bytes("g.grf", rows(10));
         },
         GraphState::refused, Refusal::damaged_deep_record, 0},
        {"a deep record the caller cannot render",
         [] {
             write_bytes("g.deep", deep_record(11, 20000));
             write_bytes("g.grf", rows(10));
         },
         GraphState::refused, Refusal::damaged_deep_record, 0},
        {"a link in the deep record's place",
         [] {
             write_bytes("elsewhere", deep_record(11));
             ASSERT_EQ(::symlink("elsewhere", "g.deep"), 0);
         },
         GraphState::refused, Refusal::cannot_open, 0},
        {"a directory beside a deep record",
         [] {
             write_bytes("g.deep", deep_record(11));
             // Beside a deep record the directory gives irregular_file; alone in the record's
             // place, in the case further up, it gives cannot_open.
             std::filesystem::create_directory("g.prm");
         },
         GraphState::refused, Refusal::irregular_file, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the lock and the files, so it is destroyed after them and they are
        // closed while their directory still exists.
        TemporaryDirectory directory;
        c.setup();
        // Taken between setup and open, so any difference found later is the open's doing. The
        // mode changes of open_as_reader do not show in it.
        const auto before = directory_contents();
        GraphLock lock;
        GraphFiles files;
        const Observed seen = c.as_reader ? open_as_reader(c.name) : open_and_observe(c.name, lock, files);
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(seen.refusal, c.refusal);
        // Refused cases on deep records leave format at its default, so there is nothing
        // meaningful to compare.
        if (c.state != GraphState::refused) {
            EXPECT_EQ(seen.format, c.format);
        }
        const std::string prm = std::string(c.name) + record_extension(c.format);
        const std::string grf = std::string(c.name) + ".grf";
        switch (c.state) {
        case GraphState::new_graph:
            EXPECT_TRUE(seen.record_open && seen.raster_open && seen.locked);
            // Holds for the record cut short too: its 10 bytes must be gone, not kept in front of
            // the new record.
            EXPECT_EQ(file_size(prm), 0);
            EXPECT_EQ(file_size(grf), 0);
            break;
        case GraphState::resumable:
            EXPECT_EQ(seen.rows_taken, c.rows_taken);
            EXPECT_TRUE(seen.record_open && seen.raster_open && seen.locked);
            // The raster is cut to the rows taken and stands behind them.
            EXPECT_EQ(file_size(grf), static_cast<long>(c.rows_taken * row_bytes));
            // The next row is written at this position. With 4 rows taken that is 2560; a record
            // without a raster gets a new empty one and stands at 0.
            EXPECT_EQ(seen.raster_position, static_cast<long>(c.rows_taken * row_bytes));
            // Opening does not correct the record: with 3 rows on disk it goes on saying 11.
            EXPECT_EQ(read_bytes(prm), before.at(prm));
            break;
        case GraphState::complete:
        case GraphState::read_only:
            EXPECT_EQ(seen.rows_taken, c.rows_taken);
            EXPECT_TRUE(!seen.record_open && !seen.raster_open);
            // A graph that can only be read keeps no writer out once its rows are read.
            EXPECT_EQ(seen.locked, c.state == GraphState::complete);
            EXPECT_EQ(directory_contents(), before) << "a graph only shown is left as it is";
            break;
        case GraphState::refused:
            EXPECT_TRUE(!seen.record_open && !seen.raster_open && !seen.locked);
            EXPECT_EQ(directory_contents(), before) << "a refused name is left as it was";
            break;
        }
        // The lock has to go before the next case, and before this case's directory does.
        other_program.reset();
    }
}

// What the outcome says beside its state: the rows taken are the raster's
// first ones, the rows counted come from the record, a damaged record's
// length is told, and a new graph names the files it made.
TEST_F(GraphOpeningTest, OutcomeCarriesTheRowsAndTheDetails) {
    write_bytes("g.prm", record(11));
    write_bytes("g.grf", rows(3, 5));
    GraphLock lock;
    GraphFiles files;
    const GraphOpening stored = open_graph("g", lock, files);
    EXPECT_EQ(stored.rows_counted, 10);
    // The 5 bytes of the cut row are not handed over: whole rows only.
    EXPECT_EQ(stored.rows, rows(3));
    EXPECT_EQ(stored.params, decode_record(record(11).data()));
    // Closed and released by hand, because the same lock and files serve the opens that follow.
    // The refused open of "d" needs no such step, as a refusal leaves nothing open.
    EXPECT_TRUE(close_graph_files(files));
    lock.release();

    write_bytes("d.prm", Bytes(10, 1));
    write_bytes("d.grf", rows(2));
    const GraphOpening damaged = open_graph("d", lock, files);
    // The length found, 10, not the 28 of a whole standard record.
    EXPECT_EQ(damaged.record_length, 10u);

    write_bytes("n.grf", Bytes{});
    const GraphOpening fresh = open_graph("n", lock, files);
    ASSERT_EQ(fresh.state, GraphState::new_graph);
    // The empty n.grf was there before the open and is listed all the same, after the record.
    EXPECT_EQ(fresh.created_files, (std::vector<std::string>{"n.prm", "n.grf"}));
}

// A new graph whose view turns out deep takes a deep record in the place of
// its empty standard one, locked all the while; a name taken meanwhile
// leaves the graph as it was.
TEST_F(GraphOpeningTest, NewGraphTakesItsDeepRecordLocked) {
    GraphLock lock;
    GraphFiles files;
    ASSERT_EQ(open_graph("n", lock, files).state, GraphState::new_graph);
    DeepRecord deep{"-1.74972", "1e-20", "3e-40", 1000, true, 0};
    ASSERT_TRUE(start_deep_record(lock, files, "n.deep", deep));
    EXPECT_FALSE(file_exists("n.prm"));
    const std::string text = encode_deep_record(deep);
    EXPECT_EQ(read_bytes("n.deep"), Bytes(text.begin(), text.end()));
    // The lock follows the record to its new name. One left on n.prm would guard a file that is
    // gone, and the second open below would not be refused.
    EXPECT_EQ(lock.name(), "n.deep");
    GraphLock other;
    GraphFiles other_files;
    EXPECT_EQ(open_graph("n", other, other_files).refusal, Refusal::in_use);
    deep.rows_done = 2;
    // prm_stream now leads to n.deep, which the reopening proves by reading back a rows_done of 2.
    ASSERT_TRUE(store_deep_rows_done(files.prm_stream, deep));
    EXPECT_TRUE(close_graph_files(files));
    // Without this release the next open would again end in in_use.
    lock.release();
    const GraphOpening reopened = open_graph("n", other, other_files);
    EXPECT_EQ(reopened.state, GraphState::resumable);
    // The raster is still empty, yet the record comes back with its 2: what the raster lacks does
    // not alter what the record says.
    EXPECT_EQ(reopened.deep, deep);
    EXPECT_TRUE(close_graph_files(other_files));
    other.release();

    ASSERT_EQ(open_graph("t", lock, files).state, GraphState::new_graph);
    // One foreign byte is enough to tell whether the file was overwritten. The failed start must
    // also leave the lock on t.prm, so the graph can carry on under its standard record.
    write_bytes("t.deep", Bytes{'x'});
    EXPECT_FALSE(start_deep_record(lock, files, "t.deep", deep));
    EXPECT_EQ(read_bytes("t.deep"), Bytes{'x'});
    EXPECT_EQ(lock.name(), "t.prm");
    EXPECT_TRUE(lock.held());
}

}  // namespace
}  // namespace orv::test
