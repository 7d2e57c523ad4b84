// Storing a graph's rows: the position the raster's stream keeps for itself
// agrees with where the stream writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "storage/graph_store.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

class GraphStoreTest : public TemporaryDirectoryTest {};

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

}  // namespace
}  // namespace orv::test
