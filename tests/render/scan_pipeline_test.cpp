// The raster scan through the whole program with worker threads: whatever
// the number of threads, the graph's files, the picture and the key that
// stopped the scan are those of the single-threaded scan, for a complete
// render and for one stopped with Esc while a given row is plotted (the
// rows computed ahead by then are thrown away).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "board/memory_board.h"
#include "render/row_source.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

// A memory board that types codes on the console while a given pixel is
// plotted, in the middle of a row.
class KeyAtPixelBoard : public MemoryBoard {
public:
    void board_draw_point(int16_t x, int16_t y) override {
        MemoryBoard::board_draw_point(x, y);
        if (on_point) on_point(x, y);
    }
    std::function<void(int16_t, int16_t)> on_point;
};

struct Outcome {
    int status = -1;
    uint8_t last_key = 0;
    std::vector<uint8_t> record, raster, screen;
};

// A new graph of the given view rendered with the given threads; Esc comes
// while screen row esc_row is plotted (none when esc_row < 0).
Outcome render_graph(const std::string& mode, const std::string& answers, int threads, int esc_row) {
    TemporaryDirectory directory;
    KeyAtPixelBoard board;
    ProgramRun program(board);
    program.run.render.threads = threads;
    bool pressed = false;
    board.on_point = [&](int16_t x, int16_t y) {
        if (!pressed && y == esc_row && x == 320) {
            program.console.type("\x1b");
            pressed = true;
        }
    };
    program.console.type("graph\n" + answers);
    Outcome outcome;
    outcome.status = program.start({mode});
    outcome.last_key = program.run.last_key;
    outcome.record = read_bytes("graph.prm");
    outcome.raster = read_bytes("graph.grf");
    outcome.screen.assign(board.screen().begin(), board.screen().end());
    return outcome;
}

TEST(ScanPipeline, ThreadsNeverChangeTheFilesOrThePicture) {
    const int many = std::max(3, scan_thread_count());
    const struct {
        const char* view;
        std::string mode;
        std::string answers;
        int esc_row;
    } cases[] = {
        {"full view, complete", "f", "-0.5\n0\n3\n1\n", -1},
        {"full view, Esc in the first row", "f", "-0.5\n0\n3\n1\n", 479},
        {"full view, Esc in row 300", "f", "-0.5\n0\n3\n1\n", 300},
        {"boundary, Esc in row 100", "f", "-0.75\n0.1\n0.05\n1\n", 100},
        {"boundary, Esc in the last row", "f", "-0.75\n0.1\n0.05\n1\n", 0},
        {"boundary, square test, complete", "s", "-0.75\n0.1\n0.05\n1\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        Outcome single = render_graph(c.mode, c.answers, 1, c.esc_row);
        ASSERT_EQ(single.status, 0);
        size_t rows = c.esc_row < 0 ? 480 : static_cast<size_t>(480 - c.esc_row);
        ASSERT_EQ(single.raster.size(), rows * 640);
        if (c.esc_row >= 0) {
            EXPECT_EQ(single.last_key, key_escape);
        }
        for (int threads : {2, many}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            Outcome pipelined = render_graph(c.mode, c.answers, threads, c.esc_row);
            EXPECT_EQ(pipelined.status, single.status);
            EXPECT_EQ(pipelined.last_key, single.last_key);
            EXPECT_TRUE(pipelined.record == single.record) << "parameter records differ";
            EXPECT_TRUE(pipelined.raster == single.raster) << "raster files differ";
            EXPECT_TRUE(pipelined.screen == single.screen) << "pictures differ";
        }
    }
}

}  // namespace
}  // namespace orv::test
