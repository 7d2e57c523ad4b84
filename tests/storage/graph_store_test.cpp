// Storing a graph's rows: the position the raster's stream keeps for itself
// agrees with where the stream writes, and the removal watch finds a graph
// file or its directory gone within a few rows, whether the rows come fast
// or slowly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "storage/graph_store.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class GraphStoreTest : public TemporaryDirectoryTest {};

// A graph's two files, open for writing, with the record stored.
GraphFiles open_graph(const std::string& name) {
    GraphFiles files;
    EXPECT_TRUE(files.prm_stream.open(name + ".prm", "wb").ok());
    EXPECT_TRUE(files.grf_stream.open(name + ".grf", "wb").ok());
    EXPECT_TRUE(store_record(files.prm_stream, GraphParams{}).ok());
    return files;
}

// Every way the stream moves (or does not) keeps tell() where the next write
// lands: a byte written at the end shows up at the position told.
TEST_F(GraphStoreTest, PositionToldIsWhereTheStreamWrites) {
    BinaryFile file;
    ASSERT_TRUE(file.open("g.grf", "wb+").ok());
    RowBuffer row{};
    row.fill(7);
    long position = -1;
    uint8_t bytes[2000]{};
    size_t got = 0;
    const struct {
        const char* step;
        std::function<bool()> run;
        long expected;
    } steps[] = {
        {"opened", [] { return true; }, 0},
        {"row appended", [&] { return append_row(file, row).ok(); }, 640},
        {"second row", [&] { return append_row(file, row).ok(); }, 1280},
        {"written at an offset", [&] { return file.write_at(0, bytes, 28).ok(); }, 1280},
        {"sought", [&] { return file.seek(100).ok(); }, 100},
        {"read", [&] { return file.read(bytes, 50, got).ok() && got == 50; }, 150},
        {"read past the end", [&] { return file.read(bytes, sizeof bytes, got).ok() && got == 1130; }, 1280},
        {"row taken back", [&] { return take_back_row(file).ok(); }, 640},
        {"cut shorter", [&] { return file.truncate(600).ok(); }, 640},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_TRUE(step.run());
        ASSERT_TRUE(file.tell(position).ok());
        EXPECT_EQ(position, step.expected);
    }
    ASSERT_TRUE(file.write(bytes, 1).ok());
    ASSERT_TRUE(file.close().ok());
    EXPECT_EQ(file_size("g.grf"), 641);
}

// A removal is found at the latest rows_per_look rows after it, and at the
// very next row once time_per_look has passed; look() finds it at once.
TEST_F(GraphStoreTest, WatchFindsARemovedFileWithinAFewRows) {
    const struct {
        const char* removed;
        const char* reason;
    } cases[] = {{"w.grf", "w.grf was removed"}, {"w.prm", "w.prm was removed"}};
    for (const auto& removal : cases) {
        SCOPED_TRACE(removal.removed);
        GraphFiles files = open_graph("w");
        RemovalWatch watch;
        for (int row = 0; row < 3 * RemovalWatch::rows_per_look; ++row) ASSERT_TRUE(watch.after_row(files).ok());
        ASSERT_TRUE(fs::remove(removal.removed));
        int rows_after = 0;
        Result found;
        while (found && rows_after <= RemovalWatch::rows_per_look) {
            ++rows_after;
            found = watch.after_row(files);
        }
        EXPECT_FALSE(found.ok());
        EXPECT_LE(rows_after, RemovalWatch::rows_per_look);
        EXPECT_EQ(found.reason(), removal.reason);

        // Slow rows: the first row after the interval looks.
        RemovalWatch slow;
        std::this_thread::sleep_for(RemovalWatch::time_per_look);
        EXPECT_EQ(slow.after_row(files).reason(), removal.reason);
        EXPECT_EQ(RemovalWatch().look(files).reason(), removal.reason);
        (void)close_graph_files(files);
        fs::remove("w.prm");
        fs::remove("w.grf");
    }
}

// The directory goes with the files moved out of it first: the files keep a
// name, the directory has none.
TEST_F(GraphStoreTest, WatchFindsTheDirectoryRemoved) {
    const fs::path outside = fs::current_path();
    fs::create_directory("work");
    ASSERT_EQ(chdir("work"), 0);
    GraphFiles files = open_graph("w");
    RemovalWatch watch;
    EXPECT_TRUE(watch.look(files).ok());
    fs::rename(outside / "work/w.prm", outside / "w.prm");
    fs::rename(outside / "work/w.grf", outside / "w.grf");
    fs::remove(outside / "work");
    EXPECT_EQ(watch.look(files).reason(), "the graph's directory was removed");
    (void)close_graph_files(files);
    ASSERT_EQ(chdir(outside.c_str()), 0);
}

}  // namespace
}  // namespace orv::test
