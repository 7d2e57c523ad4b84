#include <chrono>
#include <limits>
#include <thread>

#include "console/interrupts.h"
#include "render/noted_test.h"
#include "render/scan.h"
#include "storage/graph_moves.h"
#include "storage/graph_names.h"
#include "storage/graph_opening.h"
#include "storage/graph_store.h"
#include "storage/work_files.h"
#include "zoom/zoom.h"
#include "zoom/zoom_deep.h"
#include "zoom/zoom_steps.h"

namespace orv {

static_assert(std::numeric_limits<long double>::digits == 64, "the zoom arithmetic needs the 64-bit significand");

void refuse_zoom(const ZoomCommit& commit, const std::string& why) {
    commit.scan.report(why + " The zoomed view is not stored.");
}

void abandon_zoom(const ZoomCommit& commit) {
    discard_new_graph(commit.work_lock, commit.scan.files);
    commit.work_files_failed = true;
}

std::string zoom_caption(const ZoomCommit& commit) { return "zoom of " + commit.graph_name; }

namespace {
// The board is pumped this often while the pause lasts, so a window stays live.
constexpr auto pause_slice = std::chrono::milliseconds(10);

// Why the work files could not be had, in words.
std::string work_files_problem(const WorkFilesOpening& opening) {
    const std::string& reason = opening.reason.reason();
    switch (opening.state) {
    case WorkFilesState::in_use: return "The work files last.prm and last.grf are in use by another Orvantis.";
    case WorkFilesState::cannot_create: return "Cannot create " + opening.file + ": " + reason + ".";
    case WorkFilesState::irregular_file: return "Cannot use " + reason + ".";
    case WorkFilesState::not_kept:
        return "The graph in last.prm and last.grf could not be kept under another name: " + reason + ".";
    case WorkFilesState::keep_changing:
        return "The work files last.prm and last.grf keep changing under another program.";
    case WorkFilesState::ready: break;
    }
    return {};
}

// Makes last.prm and last.grf the empty, locked, open files of the zoom,
// saying which graphs they held are kept under which names.
bool prepare_work_files(const ZoomCommit& commit) {
    const bool shown_is_work = commit.graph_name == work_graph_name;
    const WorkFilesOpening opening = open_work_files(commit.work_lock, commit.graph_lock, shown_is_work,
                                                     commit.scan.files);
    if (!opening.shown_kept_as.empty()) commit.graph_name = opening.shown_kept_as;
    for (const std::string& kept_as : opening.kept_as)
        if (commit.notice) {
            const bool deep = name_exists(graph_file_name(kept_as, extension_deep));
            commit.notice(std::string("The graph that was in ") + (deep ? work_deep : work_parameters) +
                          " and last.grf is kept as " + kept_as + ".");
        }
    if (!opening.unsynced && !opening.kept_as.empty())
        commit.scan.report("The graph kept as " + opening.kept_as.back() + " may not be under that name on the disk " +
                           "yet: the directory could not be synced (" + opening.unsynced.reason() + ").");
    if (opening.state == WorkFilesState::ready && !commit.work_lock.stand_in().empty() && commit.notice)
        commit.notice(lock_stand_in_notice(commit.work_lock));
    if (opening.state != WorkFilesState::ready) {
        refuse_zoom(commit, work_files_problem(opening));
        return false;
    }
    commit.created_files.push_back(work_parameters);
    commit.created_files.push_back(work_raster);
    return true;
}

// The zoomed graph's notes, in last.notes beside the work files: the test
// it is computed with, and the graph shown (under its name now) with the
// box. Notes that cannot be written are said; the zoom goes on.
void write_zoom_notes(const ZoomCommit& commit, const BoxState& box, EscapeTest test) {
    GraphNotes notes;
    notes.set_escape_test(noted_test(test));
    notes.set_parent(commit.graph_name, NotedBox{box.x, box.y, box.width, box.height});
    commit.zoomed_notes = notes;
    if (Result written = write_graph_notes(work_graph_name, notes); !written)
        commit.scan.report("Could not write " + notes_file_name(work_graph_name) + ": " + written.reason() +
                           "; the zoomed graph will not know its escape test and parent.");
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
    const double step = static_cast<double>(static_cast<long double>(size) / raster_rows);
    ZoomedView view{};
    view.re_center =
        static_cast<double>(static_cast<long double>(re_center) +
                            static_cast<long double>(centre_x - centre_column_offset) * static_cast<long double>(step));
    view.im_center =
        static_cast<double>(static_cast<long double>(im_center) +
                            static_cast<long double>(centre_row_offset - centre_y) * static_cast<long double>(step));
    view.size =
        static_cast<double>(static_cast<long double>(box.height) * static_cast<long double>(size) / raster_rows);
    return view;
}

namespace {
// A digit typed during the pause (or ahead with the g): the new multiplier
// (for a deep graph, what its limit is multiplied by); 0 for none.
int read_multiplier_digit(const ScanRequest& scan) {
    if (!scan.console.key_waiting()) return 0;
    const std::optional<uint8_t> code = scan.console.read_key();
    if (!code) return 0;
    scan.last_key = *code;
    return scan.last_key >= '1' && scan.last_key <= '9' ? scan.last_key - '0' : 0;
}

// Renders the zoomed standard view into the ready work files.
void render_standard_zoom(const ZoomCommit& commit, const ZoomedView& zoomed, int16_t scaling) {
    const ScanRequest& scan = commit.scan;
    GraphParams& params = scan.params;
    ViewGeometry& view = scan.view;
    const GraphParams shown_params = params;
    const ViewGeometry shown_view = view;
    params.re_center = zoomed.re_center;
    params.im_center = zoomed.im_center;
    params.size = zoomed.size;
    view.scaling = scaling;
    params.max_iter = limit_for_multiplier(scaling);
    view.start_row = first_row;
    set_view_geometry(view, params);
    announce_precision(scan.console, view);
    // The record on disk describes the graph at every moment of the render:
    // first with no rows, then after every stored row.
    params.rows_done = 0;
    commit.created_files.clear();
    const std::string caption = zoom_caption(commit);
    const ScanRequest zoom_scan{scan.board, scan.console,  scan.files, scan.params,   scan.view,
                                scan.test,  scan.settings, caption,    scan.last_key, scan.report};
    if (!render_missing_rows(zoom_scan)) {
        // Not even the first record could be stored: the work files hold
        // nothing, so they go, and the graph shown is what the run has.
        abandon_zoom(commit);
        params = shown_params;
        view = shown_view;
    }
}
}  // namespace

void commit_zoom(const BoxState& box, const ZoomCommit& commit) {
    const ScanRequest& scan = commit.scan;
    commit.zoom_committed = true;

    // The values of the graph shown stay until the zoomed graph is stored:
    // whatever stops the commit, they describe what is on disk.
    const ZoomedView zoomed = zoomed_view(scan.params.re_center, scan.params.im_center, scan.params.size, box);
    std::optional<DeepRecord> deep = deep_zoomed_view(commit, box);

    scan.board.board_set_color(0);
    scan.board.board_fill_rect(screen_width, screen_height, 0, 0);
    if (commit.pause) commit.pause(scan.board);
    // A signal during the pause ends the run before any work file is touched.
    if (interrupt_signal() != 0) return;

    const int digit = read_multiplier_digit(scan);
    const int16_t scaling = digit > 0 ? static_cast<int16_t>(digit) : scan.view.scaling;
    if (deep) {
        deep->limit = deep_zoom_limit(commit, digit, scaling);
        if (const std::string problem = deep_zoom_problem(*deep); !problem.empty()) {
            refuse_zoom(commit, "The zoomed view cannot be rendered: " + problem + ".");
            commit.work_files_failed = true;
            return;
        }
    }
    if (!prepare_work_files(commit)) {
        commit.work_files_failed = true;
        return;
    }
    write_zoom_notes(commit, box, deep ? (deep->square_test ? EscapeTest::square : EscapeTest::sum) : scan.test);
    if (deep) render_deep_zoom(commit, *deep);
    else render_standard_zoom(commit, zoomed, scaling);
}

}  // namespace orv
