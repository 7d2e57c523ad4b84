// The snapshot inside the whole program: at the return to text mode the
// board's picture goes to the file through the colours shown; a place that
// must not be written (a graph's file under any name, a FIFO, a link, a
// file with other names) or cannot be is refused, left as it was, and
// reported on the console and under the summary with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "board/memory_board.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A view far outside the set, which renders at once; the input then ends,
// which ends the run as Esc does.
const std::string quick_view = "q\n10\n10\n1\n1\n";

// Every entry of the working directory but the run's own graph: a regular
// file's bytes, a link's target, or its kind.
std::map<std::string, std::string> listing() {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "q.prm" || name == "q.grf" || name == "q.notes") continue;
        if (entry.is_symlink()) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) {
            Bytes bytes = read_bytes(name);
            entries[name] = std::string(bytes.begin(), bytes.end());
        } else entries[name] = entry.is_fifo() ? "fifo" : "directory";
    }
    return entries;
}

using SnapshotTest = TemporaryDirectoryTest;

TEST_F(SnapshotTest, ReturnToTextModeWritesThePictureThroughTheShownColours) {
    write_bytes("shot.png", {'o', 'l', 'd'});  // an earlier snapshot is replaced
    MemoryBoard board;
    ProgramRun program(board);
    SnapshotHook snapshot(board, program.run, "shot.png");
    program.console.type(quick_view);
    ASSERT_EQ(program.start(), 0);
    std::optional<IndexedPicture> picture = read_indexed_png("shot.png");
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 640);
    ASSERT_EQ(picture->height, 480);
    EXPECT_EQ(picture->pixels, board.screen());
    const std::array<uint8_t, 768> shown = board.shown_colours();
    EXPECT_EQ(picture->palette, Bytes(shown.begin(), shown.end()));
    EXPECT_EQ(listing().size(), 1u) << "nothing but the snapshot";
}

TEST_F(SnapshotTest, APlaceThatMustNotOrCannotBeWrittenIsRefusedAndReported) {
    const struct {
        const char* target;
        std::function<void()> setup;
        const char* reason;  // how it begins
    } cases[] = {
        {"q.grf", [] {}, "a name ending in .prm, .deep, .grf, .rgb or .notes is a graph's file"},
        {"other.rgb", [] {}, "a name ending in .prm, .deep, .grf, .rgb or .notes is a graph's file"},
        {"h.png", [] { ASSERT_EQ(::link("g.grf", "h.png"), 0); }, "it has other names (hard links)"},
        {"link.png", [] { fs::create_symlink("g.grf", "link.png"); }, "it is a symbolic link"},
        {"fifo.png", [] { ASSERT_EQ(::mkfifo("fifo.png", 0600), 0); }, "it is a FIFO"},
        {"missing/shot.png", [] {}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        TemporaryDirectory directory;
        write_bytes("g.grf", Bytes(640, 7));  // another graph's rows
        c.setup();
        const auto before = listing();
        MemoryBoard board;
        ProgramRun program(board);
        SnapshotHook snapshot(board, program.run, c.target);
        program.console.type(quick_view);
        EXPECT_EQ(program.start(), 1);
        const std::string message = std::string("The snapshot was not written: ") + c.target + ": " + c.reason;
        ASSERT_FALSE(program.run.notices.empty());
        EXPECT_EQ(program.run.notices.back().rfind(message, 0), 0u) << program.run.notices.back();
        std::string below;
        for (int row = 18; row <= 25; ++row) below += program.console.row_text(row);
        EXPECT_NE(below.find("The snapshot was not written"), std::string::npos) << "under the summary:\n" << below;
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(file_size("q.grf"), 480L * 640) << "the run's own rows";
    }
}

}  // namespace
}  // namespace orv::test
