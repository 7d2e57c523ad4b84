/*
 * Carries a zoom whose view needs more than doubles, from the box to the stored rows. commit_zoom
 * calls these functions in order: the view is worked out before the pause, the limit follows once
 * the digit is read, the record is checked before the work files are touched, and the render comes
 * last. What they share is the commit, whose format, record and view describe the graph shown
 * until the new record is on disk.
 */
#include "zoom/zoom_deep.h"

#include <algorithm>

#include "render/deep_scan.h"
#include "render/deep_view.h"
#include "storage/graph_names.h"
#include "zoom/zoom_steps.h"

namespace orv {

// The limit stays 0 here because the digit is not yet typed; commit_zoom fills it in before the
// record is checked.
std::optional<DeepRecord> deep_zoomed_view(const ZoomCommit& commit, const BoxState& box) {
    const DeepBox deep_box{box.x, box.y, box.width, box.height};
    const bool from_deep = commit.format == RecordFormat::deep;
    const GraphParams& params = commit.scan.params;
    const std::optional<DeepZoom> zoom = from_deep
                                             ? deep_zoom(commit.deep.re, commit.deep.im, commit.deep.size, deep_box)
                                             : deep_zoom(params.re_center, params.im_center, params.size, deep_box);
    if (!zoom) return std::nullopt;
    // A deep graph's zoom skips this test and stays deep; for a standard graph, no answer counts
    // as not deep.
    if (!from_deep) {
        const std::optional<bool> deep = is_deep_view(zoom->re, zoom->im, zoom->size);
        if (!deep || !*deep) return std::nullopt;
    }
    const bool square = from_deep ? commit.deep.square_test : commit.scan.test == EscapeTest::square;
    return DeepRecord{zoom->re, zoom->im, zoom->size, 0, square, 0};
}

int32_t deep_zoom_limit(const ZoomCommit& commit, int digit, int16_t scaling) {
    // No digit (0) counts as 1: a limit of 5000 stays 5000, and digit 3 makes it 15000. The
    // product is 64-bit, since nine times a large limit can pass the 32-bit range before it is
    // capped.
    const int64_t wanted = commit.format == RecordFormat::deep ? int64_t{commit.deep.limit} * std::max(digit, 1)
                                                               : int64_t{limit_for_multiplier(scaling)};
    const int32_t highest = deep_highest_limit();
    if (wanted <= highest) return static_cast<int32_t>(wanted);
    if (commit.notice)
        commit.notice("A limit of " + std::to_string(wanted) +
                      " is more than this machine's memory allows; the zoomed "
                      "graph has " +
                      std::to_string(highest) + ".");
    return highest;
}

std::string deep_zoom_problem(const DeepRecord& record) { return deep_view_problem(deep_view_of(record)); }

void render_deep_zoom(const ZoomCommit& commit, const DeepRecord& record) {
    const ScanRequest& scan = commit.scan;
    if (Result started = start_deep_record(commit.work_lock, scan.files, work_deep, record); !started) {
        refuse_zoom(commit, "Could not write " + started.reason() + ".");
        abandon_zoom(commit);
        return;
    }
    // Copies, since the commit holds references that are overwritten next; a failed render puts
    // them back.
    const RecordFormat shown_format = commit.format;
    const DeepRecord shown_deep = commit.deep;
    const GraphParams shown_params = scan.params;
    const ViewGeometry shown_view = scan.view;
    commit.format = RecordFormat::deep;
    commit.deep = record;
    scan.params = GraphParams{};
    scan.view = ViewGeometry{};
    scan.view.scaling = 1;
    scan.view.start_row = first_row;
    // Where the standard zoom says that its view is finer than doubles resolve.
    scan.console.print_at(1, 19, "The zoomed view is finer than doubles resolve: it is stored as a deep graph.");
    // The record is stored by now, so the files no longer count as empty ones to remove when the
    // run ends.
    commit.created_files.clear();
    const std::string caption = zoom_caption(commit);
    const DeepScanRequest deep_scan{scan.board,    scan.console, scan.files,    commit.deep, first_row,
                                    scan.settings, caption,      scan.last_key, scan.report};
    if (!render_missing_deep_rows(deep_scan)) {
        abandon_zoom(commit);
        commit.format = shown_format;
        commit.deep = shown_deep;
        scan.params = shown_params;
        scan.view = shown_view;
    }
}

}  // namespace orv
