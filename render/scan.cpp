#include "render/scan.h"

#include "render/count_colour.h"
#include "render/row_source.h"
#include "render/scan_steps.h"

namespace orv {

void announce_precision(Console& console, const ViewGeometry& view) {
    int row = 19;
    for (const std::string& line : wrap_text(precision_notice(grid_quality(view)))) console.print_at(1, row++, line);
}

namespace {
ScanJob scan_job(const ScanRequest& scan) {
    const ViewGeometry& view = scan.view;
    ScanJob job;
    job.c_re = column_real_parts(view.x_origin, view.step);
    job.first_c_im = view.c_im;
    job.step = view.step;
    job.rows = view.start_row + 1;
    job.max_iter = scan.params.max_iter;
    job.test = scan.test;
    job.threads = threads_or_default(scan.settings.threads);
    job.kernel = scan.settings.kernel;
    // The window keeps answering while the next row is still being computed.
    Board& board = scan.board;
    job.while_waiting = [&board] { board.pump(); };
    return job;
}

// Shows a computed row on the board and puts it into the row buffer.
void plot_row(const ScanRequest& scan, const CountColours& colour_of, const int16_t* counts, int16_t row) {
    RowBuffer& buffer = scan.files.row_buffer;
    for (int16_t column = 0; column < row_length; ++column) {
        const PixelColour colour = colour_of(counts[column]);
        buffer[static_cast<size_t>(column)] = colour.stored;
        scan.board.board_set_color(colour.board);
        scan.board.board_draw_point(column, row);
    }
}

// Counts the row just stored in the record on disk and moves the view on
// (next_row is the row computed next).
Result count_row(const ScanRequest& scan, int16_t next_row) {
    scan.view.c_im = extended_add(scan.view.c_im, scan.view.step);
    scan.params.rows_done = rows_done_for(rows_below(next_row));
    // The record file holds the record alone: render_missing_rows stored it.
    return update_record(scan.files.prm_stream, scan.params);
}
}  // namespace

bool scan_rows(const ScanRequest& scan) {
    show_render_help(scan.console);
    RowSource rows(scan_job(scan));
    ScanProgress progress(scan.board, scan.console, scan.graph_name, scan.report);
    RemovalWatch watch;
    const CountColours colour_of(scan.view.scaling, scan.params.max_iter);
    bool stored = scan_each_row(
        ScanLoop{scan.board, scan.console, scan.files, scan.last_key, progress, watch}, scan.view.start_row,
        [&](int16_t row) { plot_row(scan, colour_of, rows.next(), row); },
        [&scan](int16_t next_row) { return count_row(scan, next_row); });
    rows.cancel();
    stored = stored && scanned_files_present(scan.files, watch, progress);
    progress.end();
    return stored;
}

bool render_missing_rows(const ScanRequest& scan) {
    // A scan stopped by a failed write has said so already.
    const Result started = store_record(scan.files.prm_stream, scan.params);
    if (started) (void)scan_rows(scan);
    else scan.report(record_failure(scan.files, started));
    close_scanned_files(scan.files, scan.report);
    return started.ok();
}

}  // namespace orv
