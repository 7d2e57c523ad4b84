// Stored graphs end to end, in-process: a graph stopped with Esc and resumed
// any number of times ends byte for byte equal to one rendered in one go;
// stored rows are redrawn pixel by pixel as stored; damaged or missing files
// lose nothing; and the record on disk is resumable at every row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/memory_board.h"
#include "storage/graph_params.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* parameter_answers = "-0.5\n0\n3\n2\n";  // multiplier 2: max_iter 500
// rows_done is 0 only as a placeholder; record_with_rows puts in the count a test needs.
const GraphParams view{500, 0, 3.0, -0.5, 0.0};

// Copied into a vector so that a record can be compared directly with what read_bytes returns and
// cut short with head.
Bytes record_bytes(const GraphParams& params) {
    RecordBytes bytes = encode_record(params);
    return Bytes(bytes.begin(), bytes.end());
}

// rows_done is one more than the number of rows stored: 2 goes with one row of 640 bytes, 300 with
// 299 rows.
GraphParams record_with_rows(int16_t rows_done) {
    GraphParams params = view;
    params.rows_done = rows_done;
    return params;
}

// A count beyond the end gives all of the bytes, not an error. Comparing against a head therefore
// says nothing about a missing tail, so callers check the size separately.
Bytes head(const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// There is no bounds check here: the raster must hold at least file_row + 1 rows. Row 2 is bytes
// 1280 to 1919.
Bytes row_of(const Bytes& raster, int file_row) {
    return Bytes(raster.begin() + file_row * 640, raster.begin() + (file_row + 1) * 640);
}

// The rows of the board's screen in raster file order: row 479 first.
Bytes screen_rows(const MemoryBoard& board, int count) {
    // With count 199 this reads screen rows 479 down to 281, so the result lines up byte for byte
    // with a raster file of 199 rows.
    Bytes rows;
    for (int k = 0; k < count; ++k)
        for (int x = 0; x < 640; ++x) rows.push_back(board.pixel(x, 479 - k));
    return rows;
}

// A raster of recognisable bytes, the upper half of the byte range included
// (the redraw must widen them with zeros).
Bytes pattern_rows(int rows) {
    Bytes raster(static_cast<size_t>(rows) * 640);
    // Row r, column c holds (7r + c) mod 256, so row 1 starts at 7 and wraps to 0 at column 249.
    // Rows repeat only after 256 of them, so a row shown in its neighbour's place is noticed.
    for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>((i / 640) * 7 + i % 640);
    return raster;
}

// A memory board that looks at the graph's files whenever a row starts to
// be drawn (column 0), so a test can check what a cut-off run would leave.
class WatchingBoard : public MemoryBoard {
public:
    // The name is the graph's name without an extension; it has to match the name typed to the
    // program, or the snapshots look at other files.
    explicit WatchingBoard(std::string name) : name_(std::move(name)) {}

    // One snapshot of both files. The row is a screen row, so the first row of the raster file
    // appears here as 479.
    struct Moment {
        int row;
        Bytes record;
        long raster_size;
    };

    void board_draw_point(int16_t x, int16_t y) override {
        // The snapshot is taken before the point is passed on, so it shows the files as they were
        // when the row began. One snapshot per row relies on column 0 being drawn once in each
        // row; redrawn and computed rows are both recorded.
        if (x == 0) moments.push_back(Moment{y, read_bytes(name_ + ".prm"), file_size(name_ + ".grf")});
        MemoryBoard::board_draw_point(x, y);
    }

    // In drawing order, which lets a test match entry k with file row k and count how many rows
    // were drawn.
    std::vector<Moment> moments;

private:
    std::string name_;
};

// The files describe a resumable graph: a whole record whose rows are all
// in the raster, and no rows beyond them.
void expect_resumable(const WatchingBoard::Moment& moment) {
    // A failed ASSERT leaves this function before decode_record can read past the end of a short
    // record. The calling test still goes on to its next moment.
    ASSERT_EQ(moment.record.size(), record_size) << "at row " << moment.row;
    GraphParams params = decode_record(moment.record.data());
    // A rows_done of 0 or 1 counts no rows, so the raster must be empty at the start of a new
    // graph. With rows_done 6 it must hold 5 rows, 3200 bytes.
    long counted = std::max(params.rows_done - 1, 0);
    EXPECT_EQ(moment.raster_size, counted * 640) << "at row " << moment.row << ", rows_done " << params.rows_done;
}

// Each test compares its files with the references rendered once for the suite. Tests that only
// need the files afterwards go through run_graph; those that look at the console, the notices or
// the run build their own ProgramRun.
class StoredGraphTest : public TemporaryDirectoryTest {
protected:
    struct Reference {
        Bytes record, raster;
    };

    // One uninterrupted render per escape test, shared by the tests.
    static void SetUpTestSuite() {
        // This directory exists only while the references are rendered. Both files are read into
        // memory before it goes, so the tests don't depend on it.
        TemporaryDirectory directory;
        for (const char* mode : {"f", "s"}) {
            MemoryBoard board;
            ProgramRun program(board);
            std::string name = std::string("whole_") + mode;
            program.console.type(name + "\n" + parameter_answers);
            // A failure here returns at once and leaves the mode without an entry, so reference()
            // then throws instead of handing out empty bytes.
            ASSERT_EQ(program.start({mode}), 0);
            references_[mode[0]] = Reference{read_bytes(name + ".prm"), read_bytes(name + ".grf")};
        }
    }

    // at() throws for a mode letter that was never rendered; nothing is inserted into the shared
    // map.
    static const Reference& reference(char mode) { return references_.at(mode); }

    // Runs the program on "name": a new graph when parameters are given,
    // Esc as soon as rows_done reaches stop_at.
    static int run_graph(Board& board, const std::string& mode, const std::string& input,
                         std::optional<int> stop_at = std::nullopt) {
        // The program object lasts for one call only, so a later call can continue a graph only
        // from what is in the files.
        ProgramRun program(board);
        program.console.type(input);
        if (stop_at) {
            orv::Run& run = program.run;
            int stop = *stop_at;
            // The condition has to be registered before start, which runs the program to its end.
            // The run is captured by reference and outlives that call; stop is copied. To have a
            // row computed, stop must exceed the count the run begins with.
            program.console.when([&run, stop] { return run.params.rows_done >= stop; }, "\x1b");
        }
        return program.start({mode});
    }

    // Without a raster an existing name.grf is left where it is, so a test that needs it missing
    // must remove it first.
    static void write_graph(const Bytes& record, const std::optional<Bytes>& raster) {
        write_bytes("name.prm", record);
        if (raster) write_bytes("name.grf", *raster);
    }

    // Filled once by SetUpTestSuite and only read after that, so the order of the tests doesn't
    // matter.
    static inline std::map<char, Reference> references_;
};

TEST_F(StoredGraphTest, StoppedAndResumedGraphEqualsOneRenderedInOneGo) {
    struct Case {
        std::string mode;
        std::vector<int> stops;  // rows_done at which Esc is pressed, run after run
    };
    // The stops cover one row stored (2), a run that adds a single row (2 to 3), exactly half the
    // picture (241, 240 rows) and a last run with one row left to compute (480, 479 rows).
    const Case cases[] = {
        {"f", {2, 3, 181, 300}},
        {"s", {2, 241, 480}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE("mode " + test_case.mode);
        // The previous mode leaves a complete graph under the same name. If it stayed, the first
        // run would open it and never ask for the parameters.
        std::remove("name.prm");
        std::remove("name.grf");
        std::string input = std::string("name\n") + parameter_answers;
        for (int stop : test_case.stops) {
            SCOPED_TRACE(testing::Message() << "stopped at rows_done " << stop);
            // A new board starts blank, so the stored rows can only be on its screen if this run
            // redrew them.
            WatchingBoard board("name");
            ASSERT_EQ(run_graph(board, test_case.mode, input, stop), 0);
            // From the second run on only the name is typed; the parameters have to come from the
            // record.
            input = "name\n";
            Bytes raster = read_bytes("name.grf");
            // Esc must take effect at a row boundary: stopped at 181, the raster is exactly 180
            // rows or 115200 bytes, with no part of a row. The exact size also matters because the
            // comparison with head below uses the raster's own length.
            ASSERT_EQ(raster.size(), static_cast<size_t>(stop - 1) * 640);
            // Ties the typed answers to view: the record written from them must decode to the same
            // parameters, with the count at the stop.
            EXPECT_EQ(decode_record(read_bytes("name.prm").data()), record_with_rows(static_cast<int16_t>(stop)));
            EXPECT_EQ(raster, head(reference(test_case.mode[0]).raster, raster.size()));
            EXPECT_EQ(screen_rows(board, stop - 1), raster);
            // The moments of a resumed run begin with the redrawn rows, so the files must also
            // match each other while the old rows are being shown.
            for (const auto& moment : board.moments) expect_resumable(moment);
        }
        // The last run has no Esc and goes to the end, after which both files must equal the
        // uninterrupted render.
        WatchingBoard board("name");
        ASSERT_EQ(run_graph(board, test_case.mode, "name\n"), 0);
        EXPECT_EQ(read_bytes("name.prm"), reference(test_case.mode[0]).record);
        EXPECT_EQ(read_bytes("name.grf"), reference(test_case.mode[0]).raster);
        EXPECT_EQ(screen_rows(board, 480), reference(test_case.mode[0]).raster);
        for (const auto& moment : board.moments) expect_resumable(moment);
    }
}

// A graph without notes (one made before them, or by another program)
// shows its stored rows as stored and goes on with the mode letter's test;
// one with notes goes on with the test its notes name, and says so.
TEST_F(StoredGraphTest, StoredRowsAreShownAsStoredAndTheNotesDecideTheTestThatGoesOn) {
    for (const bool with_notes : {false, true}) {
        SCOPED_TRACE(with_notes ? "with notes" : "without notes");
        TemporaryDirectory directory;
        MemoryBoard first;
        // Stopping at 200 leaves 199 rows made with the square test, with the rest for the second
        // run.
        ASSERT_EQ(run_graph(first, "s", std::string("name\n") + parameter_answers, 200), 0);
        ASSERT_TRUE(file_exists("name.notes"));
        if (!with_notes) std::remove("name.notes");
        MemoryBoard second;
        ProgramRun program(second);
        program.console.type("name\n");
        // The graph was started with "s" and is resumed with "f", so the notes and the mode letter
        // disagree and the result shows which one was followed.
        ASSERT_EQ(program.start({"f"}), 0);

        // The first 199 rows, 127360 bytes, must stay as the square test made them. The remainder
        // comes from the reference of the test that should go on, so without notes the finished
        // raster joins rows of two tests.
        Bytes expected = head(reference('s').raster, 199 * 640);
        const Bytes& rest = reference(with_notes ? 's' : 'f').raster;
        expected.insert(expected.end(), rest.begin() + 199 * 640, rest.end());
        EXPECT_EQ(read_bytes("name.grf"), expected);
        EXPECT_EQ(screen_rows(second, 480), expected);
        const bool said = std::find(program.run.notices.begin(), program.run.notices.end(),
                                    "name was made with the square test; it goes on with it.") !=
                          program.run.notices.end();
        EXPECT_EQ(said, with_notes);
        // Resuming must not create notes for a graph that came without them.
        EXPECT_EQ(file_exists("name.notes"), with_notes) << "a graph without notes gets none";
    }
}

// Notes that cannot be used leave the graph as it would be without them,
// saying why; the mode letter then decides.
TEST_F(StoredGraphTest, NotesThatCannotBeUsedAreSaidAndTheModeLetterDecides) {
    struct Case {
        const char* what;
        // A function and not a set of bytes, since one case makes a file and the other a
        // directory. It is called inside the loop so that it acts in that case's own directory.
        std::function<void()> make_notes;
        const char* said;
    };
    const Case cases[] = {
        {"a test it does not know",
         [] {
             const std::string text = "escape_test = cube\n";
             write_bytes("name.notes", Bytes(text.begin(), text.end()));
         },
         "name.notes: the escape test \"cube\" is neither sum nor square; the mode letter decides."},
        {"no regular file", [] { std::filesystem::create_directory("name.notes"); },
         "Cannot use name.notes: it is a directory; only regular files are used; the graph is taken without its "
         "notes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        // The graph is complete, so no row is left to compute: the picture must come out unchanged
        // and the notice is the only effect of the bad notes.
        write_graph(reference('f').record, reference('f').raster);
        c.make_notes();
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("name\n");
        ASSERT_EQ(program.start({"f"}), 0);
        const std::vector<std::string>& notices = program.run.notices;
        // The whole text of a notice has to match, not a part of it; on failure all the notices
        // are printed.
        EXPECT_NE(std::find(notices.begin(), notices.end(), c.said), notices.end()) << testing::PrintToString(notices);
        EXPECT_EQ(read_bytes("name.grf"), reference('f').raster);
        EXPECT_EQ(screen_rows(board, 480), reference('f').raster);
    }
}

TEST_F(StoredGraphTest, CompleteGraphIsRedrawnPixelByPixelAndLeftUntouched) {
    Bytes record = record_bytes(record_with_rows(rows_done_complete));
    // These bytes are not what a render of this view gives, so rows computed again instead of
    // redrawn would differ.
    Bytes raster = pattern_rows(480);
    write_graph(record, raster);
    // An old modification time shows whether either file was written to.
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    // The array holds the access time first and the modification time second; the check at the end
    // uses the second.
    for (const char* name : {"name.prm", "name.grf"}) ASSERT_EQ(::utimensat(AT_FDCWD, name, old_times, 0), 0);

    RecordingBoard board;
    ASSERT_EQ(run_graph(board, "f", "name\n"), 0);

    const std::vector<std::string>& calls = board.calls();
    // The number of calls that set up the palette is left open: the comparison starts at the first
    // call beginning with "set_color", wherever that is.
    auto first_colour = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& call) { return call.rfind("set_color", 0) == 0; });
    ASSERT_NE(first_colour, calls.end());
    // These calls must come first and in this order, ahead of anything that draws.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"set_videomode -1 0x8001", "get_config", "is_implemented 0x3C0C"}));
    std::vector<std::string> expected;
    for (int k = 0; k < 480; ++k)
        for (int x = 0; x < 640; ++x) {
            // The byte is widened to int before it becomes text, so a stored 200 must appear as
            // 200 and not as a negative number. With two calls per pixel, the list holds 614400
            // entries before the closing one.
            expected.push_back("set_color " + std::to_string(raster[static_cast<size_t>(k * 640 + x)]));
            expected.push_back("draw_point " + std::to_string(x) + " " + std::to_string(479 - k));
        }
    // The return to text mode must be the very last call, directly after the last point.
    expected.push_back("set_videomode 0 0x0003");
    // With both ends given, std::equal also fails when the lengths differ, so a surplus call after
    // the picture is caught as well as a wrong one.
    EXPECT_TRUE(std::equal(first_colour, calls.end(), expected.begin(), expected.end()))
        << "the calls after the palette are not the stored rows, one colour and one point per pixel";

    EXPECT_EQ(read_bytes("name.prm"), record);
    EXPECT_EQ(read_bytes("name.grf"), raster);
    for (const char* name : {"name.prm", "name.grf"}) {
        struct stat status {};
        ASSERT_EQ(::stat(name, &status), 0);
        // Equal contents alone would not reveal a file rewritten with the same bytes; the
        // unchanged time does.
        EXPECT_EQ(status.st_mtim.tv_sec, old_times[1].tv_sec) << name << " was written";
    }
}

TEST_F(StoredGraphTest, ResumeRedrawsTheCountedRowsAndContinuesWithTheNextRow) {
    struct Case {
        int16_t rows_done;
        int raster_rows;
        int redrawn;  // rows the record counts: rows_done - 1, at least one
    };
    // Counts of 1 and below still redraw one row when one is stored. In {1, 3, 1} three rows are
    // stored but one is counted: after one computed row the raster must be 2 rows, so the
    // uncounted rows are gone.
    const Case cases[] = {
        {-7, 1, 1}, {0, 1, 1}, {1, 1, 1}, {1, 3, 1}, {2, 1, 1}, {3, 2, 2}, {300, 299, 299},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(testing::Message() << "rows_done " << test_case.rows_done << ", " << test_case.raster_rows
                                        << " rows stored");
        Bytes stored = pattern_rows(test_case.raster_rows);
        write_graph(record_bytes(record_with_rows(test_case.rows_done)), stored);
        // The stop below is redrawn + 2 because rows_done is one ahead of the rows stored: with
        // 299 rows redrawn, one more makes 300 and rows_done 301.
        RecordingBoard board;
        // Esc after the first row computed.
        ASSERT_EQ(run_graph(board, "f", "name\n", test_case.redrawn + 2), 0);

        std::vector<std::string> points = board.calls_named("draw_point");
        // Exactly one computed row on top of the redrawn ones; the size is asserted first because
        // the next checks index into the list.
        ASSERT_EQ(points.size(), static_cast<size_t>(test_case.redrawn + 1) * 640);
        // The seam between old and new rows. With 2 rows redrawn, the last stored point is at y
        // 478 and the first computed one at y 477, so no row is skipped or drawn twice.
        EXPECT_EQ(points[static_cast<size_t>(test_case.redrawn) * 640 - 1],
                  "draw_point 639 " + std::to_string(480 - test_case.redrawn));
        EXPECT_EQ(points[static_cast<size_t>(test_case.redrawn) * 640],
                  "draw_point 0 " + std::to_string(479 - test_case.redrawn));

        // The computed row carries the coordinates an uninterrupted scan gives it.
        Bytes raster = read_bytes("name.grf");
        // Asserted before row_of, which would read past the end of a shorter raster.
        ASSERT_EQ(raster.size(), static_cast<size_t>(test_case.redrawn + 1) * 640);
        EXPECT_EQ(head(raster, static_cast<size_t>(test_case.redrawn) * 640),
                  head(stored, static_cast<size_t>(test_case.redrawn) * 640));
        // The stored rows are a pattern, but the new row must equal the reference render's row at
        // the same place. Resuming from a wrong coordinate would give a different row.
        EXPECT_EQ(row_of(raster, test_case.redrawn), row_of(reference('f').raster, test_case.redrawn));
        EXPECT_EQ(decode_record(read_bytes("name.prm").data()),
                  record_with_rows(static_cast<int16_t>(test_case.redrawn + 2)));
    }
}

TEST_F(StoredGraphTest, MultiplierComesFromTheStoredLimit) {
    // The multiplier is the limit divided by 250 and rounded down: 499 gives 1, 500 gives 2 and
    // 2250 gives 9.
    const std::pair<int16_t, int> cases[] = {{250, 1}, {499, 1}, {500, 2}, {2250, 9}, {2500, 10}};
    for (auto [max_iter, scaling] : cases) {
        SCOPED_TRACE(testing::Message() << "max_iter " << max_iter);
        GraphParams params = record_with_rows(rows_done_complete);
        params.max_iter = max_iter;
        // A complete raster keeps the run to a redraw, so no row is computed with these limits.
        write_graph(record_bytes(params), pattern_rows(480));
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("name\n");
        ASSERT_EQ(program.start({"f"}), 0);
        EXPECT_EQ(program.run.view.scaling, scaling);
        // The value is checked twice: in the run's view and in the text the user sees.
        EXPECT_EQ(program.console.row_text(16), std::string(24, ' ') + "Scaling:     " + std::to_string(scaling));
    }
}

TEST_F(StoredGraphTest, DamagedRecordIsReportedAndNothingStoredChanges) {
    // The count of 6 fits the 5 rows written below, so the damage to the record is the only thing
    // wrong in each case.
    Bytes valid = record_bytes(record_with_rows(6));
    struct Case {
        const char* what;
        std::optional<Bytes> record;  // nothing: no record file
        bool record_is_directory;
        std::string message;
    };
    const Case cases[] = {
        {"cut to 10 bytes", head(valid, 10), false, "name.prm is too short (10 of 28 bytes)"},
        {"cut to 27 bytes", head(valid, 27), false, "name.prm is too short (27 of 28 bytes)"},
        {"empty beside rows", Bytes{}, false, "name.prm is too short (0 of 28 bytes)"},
        {"missing beside rows", std::nullopt, false, "The record of graph name is missing"},
        {"a directory", std::nullopt, true, "Cannot open name.prm: it is a directory"},
    };
    Bytes raster = pattern_rows(5);
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        // remove_all takes away a file or a directory and accepts that nothing is there, so each
        // case begins without a record.
        std::filesystem::remove_all("name.prm");
        if (test_case.record_is_directory) std::filesystem::create_directory("name.prm");
        else if (test_case.record) write_bytes("name.prm", *test_case.record);
        write_bytes("name.grf", raster);

        MemoryBoard board;
        ProgramRun program(board);
        // After "name" is refused, the next line typed must be taken as the answer to a fresh name
        // prompt. The parameters then belong to "other".
        program.console.type(std::string("name\nother\n") + parameter_answers);
        orv::Run& run = program.run;
        program.console.when([&run] { return run.params.rows_done >= 2; }, "\x1b");
        ASSERT_EQ(program.start({"f"}), 0);

        // The message, whole, then the prompt again, which took the next name.
        const std::string& transcript = program.console.transcript();
        size_t message = transcript.find(test_case.message);
        ASSERT_NE(message, std::string::npos) << transcript;
        // The search begins at the message, so the first prompt of the run does not count.
        EXPECT_NE(transcript.find("Enter Graph Name ", message), std::string::npos);
        EXPECT_EQ(run.graph_name, "other");
        // One row was stored before Esc, which shows that the program works normally after the
        // refusal.
        EXPECT_EQ(file_size("other.grf"), 640);

        if (test_case.record) {
            EXPECT_EQ(read_bytes("name.prm"), *test_case.record);
        } else if (!test_case.record_is_directory) {
            // Trying to open a missing record must not create one: an empty file beside the rows
            // would be reported as too short the next time, not as missing.
            EXPECT_FALSE(file_exists("name.prm")) << "a record file was left behind";
        }
        EXPECT_EQ(read_bytes("name.grf"), raster);
        // The next case types parameters for "other" again, so it has to be a new graph each time.
        std::remove("other.prm");
        std::remove("other.grf");
    }
}

// Whole records with values no render writes still open: a limit of 0 or
// below gives scaling 1 and counts every point 1, and rows_done beyond 481
// counts as a complete graph, so nothing past the raster is read.
TEST_F(StoredGraphTest, OddButWholeRecordsOpen) {
    struct Case {
        const char* what;
        int16_t max_iter, rows_done;
        int raster_rows;
        bool computed;  // rows are missing and computed
    };
    // The first two cases have 475 rows to compute with the odd limit. The last two claim more
    // rows than the picture has: 32767 would count 32766 rows where 480 are stored.
    const Case cases[] = {
        {"max_iter 0", 0, 6, 5, true},
        {"max_iter -250", -250, 6, 5, true},
        {"rows_done 482", 500, 482, 480, false},
        {"rows_done 32767", 500, 32767, 480, false},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        TemporaryDirectory directory;
        GraphParams params = view;
        params.max_iter = test_case.max_iter;
        params.rows_done = test_case.rows_done;
        const Bytes record = record_bytes(params), raster = pattern_rows(test_case.raster_rows);
        write_graph(record, raster);
        WatchingBoard board("name");
        ProgramRun program(board);
        program.console.type("name\n");
        ASSERT_EQ(program.start({"f"}), 0);
        EXPECT_EQ(program.run.graph_name, "name");
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(program.run.notices.empty()) << program.run.notices.front();
        if (test_case.computed) {
            EXPECT_EQ(program.run.view.scaling, 1);
            Bytes stored = read_bytes("name.grf");
            ASSERT_EQ(stored.size(), 480u * 640);
            // The rows already stored keep their bytes even though the limit would give them all
            // 1.
            EXPECT_EQ(head(stored, raster.size()), raster);
            EXPECT_TRUE(std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(raster.size()), stored.end(),
                                    [](uint8_t colour) { return colour == 1; }))
                << "with a limit of 0 or below every point counts 1";
            EXPECT_EQ(decode_record(read_bytes("name.prm").data()).rows_done, rows_done_complete);
        } else {
            EXPECT_EQ(board.moments.size(), 480u) << "480 rows are redrawn, no more";
            // The odd count stays in the record as it was; opening a graph with nothing to compute
            // does not correct it.
            EXPECT_EQ(read_bytes("name.prm"), record);
            EXPECT_EQ(read_bytes("name.grf"), raster);
        }
    }
}

TEST_F(StoredGraphTest, EmptyRecordWithoutRowsIsANewGraph) {
    for (bool raster_exists : {false, true}) {
        SCOPED_TRACE(raster_exists ? "empty raster" : "no raster");
        // The record file exists but has no bytes. With rows beside it that is an error, as the
        // damaged-record test shows; without rows, whether the raster is empty or absent, the name
        // is free for a new graph.
        write_graph({}, raster_exists ? std::optional<Bytes>(Bytes{}) : std::nullopt);
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(std::string("name\n") + parameter_answers);
        orv::Run& run = program.run;
        program.console.when([&run] { return run.params.rows_done >= 2; }, "\x1b");
        ASSERT_EQ(program.start({"f"}), 0);
        // The parameter prompt is the sign that the graph was taken as new and not resumed.
        EXPECT_NE(program.console.transcript().find("Enter the Real Center"), std::string::npos);
        EXPECT_EQ(read_bytes("name.grf"), head(reference('f').raster, 640));
        EXPECT_EQ(read_bytes("name.prm"), record_bytes(record_with_rows(2)));
        std::remove("name.grf");
    }
}

TEST_F(StoredGraphTest, MissingOrShortRasterIsRedrawnAsFarAsItGoesAndCompleted) {
    struct Case {
        const char* what;
        int16_t rows_done;
        std::optional<int> whole_rows;  // nothing: no raster file
        size_t partial_bytes;           // a row cut short after them
    };
    // A row cut short counts as not stored. With 100 rows and 320 bytes, computing starts again at
    // row 100; with 639 bytes it starts at row 0.
    const Case cases[] = {
        {"missing", 300, std::nullopt, 0},           {"empty", rows_done_complete, 0, 0},
        {"short with a partial row", 300, 100, 320}, {"one row short of complete", rows_done_complete, 479, 0},
        {"only a partial row", 2, 0, 639},
    };
    const Bytes& whole = reference('f').raster;
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        // write_graph leaves an old raster alone, so the complete one from the previous case must
        // go before "missing" can be tested.
        std::remove("name.grf");
        std::optional<Bytes> raster;
        int stored = test_case.whole_rows.value_or(0);
        // For 100 rows and 320 bytes this keeps 64320 bytes of the reference. The bytes are real
        // ones, so the finished file can be compared with the whole reference.
        if (test_case.whole_rows) raster = head(whole, static_cast<size_t>(stored) * 640 + test_case.partial_bytes);
        write_graph(record_bytes(record_with_rows(test_case.rows_done)), raster);

        WatchingBoard board("name");
        ProgramRun program(board);
        program.console.type("name\n");
        ASSERT_EQ(program.start({"f"}), 0);

        // A missing raster, an empty one and one with only part of a row all give the first
        // message, since none has a whole row.
        const std::string what = stored == 0 ? "name.grf holds no rows, but its record counts "
                                             : "whole rows, fewer than the ";
        EXPECT_NE(program.console.transcript().find(what), std::string::npos) << program.console.transcript();
        EXPECT_EQ(read_bytes("name.grf"), whole);
        EXPECT_EQ(read_bytes("name.prm"), reference('f').record);
        // The whole rows are redrawn; from the first computed row on, the
        // record on disk matches the raster.
        ASSERT_EQ(board.moments.size(), 480u);
        for (size_t k = 0; k < board.moments.size(); ++k) {
            EXPECT_EQ(board.moments[k].row, 479 - static_cast<int>(k));
            // While the stored rows are redrawn, the record may still claim more rows than exist,
            // so those moments are skipped. By the first computed row the count must be lowered
            // and any partial row cut off, or a run stopped there could not be resumed.
            if (k >= static_cast<size_t>(stored)) expect_resumable(board.moments[k]);
        }
    }
}

}  // namespace
}  // namespace orv::test
