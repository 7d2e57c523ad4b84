#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include "app/app.h"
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
bool create_work_file(Run& run, BinaryFile& stream, const char* name) {
    if (stream.open(name, "wb")) return true;
    report_problem(run, std::string("Cannot create ") + name + ": " + stream.error() + "; the zoomed view is not stored.");
    return false;
}
}  // namespace

void pause_one_second(Run& run) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end && interrupt_signal() == 0) {
        run.board.pump();
        std::this_thread::sleep_for(pause_slice);
    }
    run.board.pump();
}

ZoomPause zoom_pause = pause_one_second;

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

void commit_zoom(Run& run) {
    run.zoom_committed = 'y';
    run.view.start_row = first_row;

    const BoxState box{run.box_x, run.box_y, run.box_width, run.box_height};
    const ZoomedView view = zoomed_view(run.params.re_center, run.params.im_center, run.params.size, box);
    run.params.re_center = view.re_center;
    run.params.im_center = view.im_center;
    run.params.size = view.size;

    run.board.board_set_color(0);
    run.board.board_fill_rect(screen_width, screen_height, 0, 0);
    if (zoom_pause) zoom_pause(run);

    // A digit typed during the pause (or ahead with the g) is the new multiplier.
    if (run.console.key_waiting()) {
        int code = run.console.read_key();
        if (code != no_key) {
            run.last_key = static_cast<uint8_t>(code);
            if (run.last_key >= '1' && run.last_key <= '9') run.view.scaling = static_cast<int16_t>(run.last_key - '0');
        }
    }
    run.params.max_iter = static_cast<int16_t>(run.view.scaling * iterations_per_multiplier);

    if (!create_work_file(run, run.files.prm_stream, work_parameters)) {
        run.zoom_files_failed = true;
        return;
    }
    if (!create_work_file(run, run.files.grf_stream, work_raster)) {
        // Nothing is left behind that looks like a graph: the empty record file goes.
        (void)run.files.prm_stream.close();
        std::remove(work_parameters);
        run.zoom_files_failed = true;
        return;
    }

    set_view_geometry(run.view, run.params);
    // The record on disk describes the graph at every moment of the render:
    // first empty, then after every stored row.
    run.params.rows_done = 0;
    render_missing_rows(scan_request(run));
}

}  // namespace orv
