#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include "console/interrupts.h"
#include "render/scan.h"
#include "storage/graph_names.h"
#include "storage/graph_store.h"
#include "zoom/zoom.h"

namespace orv {

static_assert(std::numeric_limits<long double>::digits == 64, "the zoom arithmetic needs the 64-bit significand");

namespace {
constexpr int16_t iterations_per_multiplier = 250;
// The board is pumped this often while the pause lasts, so a window stays live.
constexpr auto pause_slice = std::chrono::milliseconds(10);

// Opens one work file for writing from scratch; says so when it cannot.
bool create_work_file(BinaryFile& stream, const char* name, const ReportProblem& report) {
    if (stream.open(name, "wb")) return true;
    report(std::string("Cannot create ") + name + ": " + stream.error() + "; the zoomed view is not stored.");
    return false;
}
}  // namespace

void pause_one_second(Board& board) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end && interrupt_signal() == 0) {
        board.pump();
        std::this_thread::sleep_for(pause_slice);
    }
    board.pump();
}

ZoomedView zoomed_view(double re_center, double im_center, double size, const BoxState& box) {
    // Integers convert exactly; every expression is evaluated with the 64-bit
    // significand and rounded to double once, when it is stored. The centre
    // and the new size all use the step of the view now shown.
    const int centre_x = box.x + box.width / 2;
    const int centre_y = box.y + box.height / 2;
    const double step = static_cast<double>(static_cast<long double>(size) / 480.0L);
    ZoomedView view{};
    view.re_center = static_cast<double>(static_cast<long double>(re_center) +
                                         static_cast<long double>(centre_x - 320) * static_cast<long double>(step));
    view.im_center = static_cast<double>(static_cast<long double>(im_center) +
                                         static_cast<long double>(240 - centre_y) * static_cast<long double>(step));
    view.size = static_cast<double>(static_cast<long double>(box.height) * static_cast<long double>(size) / 480.0L);
    return view;
}

void commit_zoom(const BoxState& box, const ZoomCommit& commit) {
    const ScanRequest& scan = commit.scan;
    GraphParams& params = scan.params;
    ViewGeometry& view = scan.view;
    commit.zoom_committed = 'y';
    view.start_row = first_row;

    const ZoomedView zoomed = zoomed_view(params.re_center, params.im_center, params.size, box);
    params.re_center = zoomed.re_center;
    params.im_center = zoomed.im_center;
    params.size = zoomed.size;

    scan.board.board_set_color(0);
    scan.board.board_fill_rect(screen_width, screen_height, 0, 0);
    if (commit.pause) commit.pause(scan.board);

    // A digit typed during the pause (or ahead with the g) is the new multiplier.
    if (scan.console.key_waiting()) {
        int code = scan.console.read_key();
        if (code != no_key) {
            scan.last_key = static_cast<uint8_t>(code);
            if (scan.last_key >= '1' && scan.last_key <= '9') view.scaling = static_cast<int16_t>(scan.last_key - '0');
        }
    }
    params.max_iter = static_cast<int16_t>(view.scaling * iterations_per_multiplier);

    if (!create_work_file(scan.files.prm_stream, work_parameters, scan.report)) {
        commit.work_files_failed = true;
        return;
    }
    if (!create_work_file(scan.files.grf_stream, work_raster, scan.report)) {
        // Nothing is left behind that looks like a graph: the empty record file goes.
        (void)scan.files.prm_stream.close();
        std::remove(work_parameters);
        commit.work_files_failed = true;
        return;
    }

    set_view_geometry(view, params);
    announce_precision(scan.console, view);
    // The record on disk describes the graph at every moment of the render:
    // first empty, then after every stored row.
    params.rows_done = 0;
    render_missing_rows(scan);
}

}  // namespace orv
