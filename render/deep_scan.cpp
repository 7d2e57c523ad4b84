/*
 * Drives the computing, display and storing of a deep graph's rows. scan_deep_rows first has
 * prepare_for_scan build the engine, then gives scan_each_row two callbacks: one plots the next
 * computed row, the other stores the new row count. render_missing_deep_rows stores a first count
 * before that scan and closes the files after it. The request holds references, so rows_done and
 * last_key change in the caller's own objects.
 */
#include "render/deep_scan.h"

#include "console/interrupts.h"
#include "render/deep_rows.h"
#include "render/row_source.h"
#include "render/scan_steps.h"

namespace orv {

namespace {

// The engine of the scan's view, prepared while the board stays live and
// the keys are read: Esc or an interrupt stops it (nullptr, nothing said);
// a view that cannot be rendered is reported (nullptr).
std::unique_ptr<DeepEngine> prepare_for_scan(const DeepScanRequest& scan, ScanProgress& progress) {
    progress.show_line("Rendering " + scan.graph_name + ": computing the reference orbit of the centre...");
    bool stopped = false;
    std::string problem;
    std::unique_ptr<DeepEngine> engine =
        prepare_deep_engine(deep_view_of(scan.record), 1, threads_or_default(scan.settings.threads), problem, [&] {
            scan.board.pump();
            read_waiting_keys(scan.console, scan.last_key);
            // The flag outlives the callback: a null engine with stopped set ends silently, one
            // without it is a failure to report.
            stopped = scan.last_key == key_escape || interrupt_signal() != 0;
            return !stopped;
        });
    if (!engine && !stopped) progress.report("Graph " + scan.graph_name + " cannot be rendered: " + problem + ".");
    return engine;
}

// Shows a computed row on the board and puts it into the row buffer.
void plot_deep_row(const DeepScanRequest& scan, const int32_t* counts, int16_t row) {
    RowBuffer& buffer = scan.files.row_buffer;
    for (int16_t column = 0; column < raster_columns; ++column) {
        const uint8_t colour = deep_colour_index(counts[column], scan.record.limit);
        buffer[static_cast<size_t>(column)] = colour;
        scan.board.board_set_color(colour);
        scan.board.board_draw_point(column, row);
    }
}

}  // namespace

bool scan_deep_rows(const DeepScanRequest& scan) {
    show_render_help(scan.console);
    ScanProgress progress(scan.board, scan.console, scan.graph_name, scan.report);
    const std::unique_ptr<DeepEngine> engine = prepare_for_scan(scan, progress);
    if (!engine) {
        progress.end();
        return true;
    }
    Board& board = scan.board;
    // The source borrows the engine by bare pointer, so the engine is declared first and destroyed
    // last. Rows start_row down to 0 make start_row + 1: from row 479, 480 rows.
    DeepRowSource rows(DeepScan{engine.get(), scan.start_row, scan.start_row + 1, true,
                                threads_or_default(scan.settings.threads), scan.settings.deep_kernel,
                                [&board] { board.pump(); }});
    RemovalWatch watch;
    // next() takes no row number, so results are matched to rows by order alone: one call for each
    // row plotted.
    bool stored = scan_each_row(
        ScanLoop{board, scan.console, scan.files, scan.last_key, progress, watch}, scan.start_row,
        [&](int16_t row) { plot_deep_row(scan, rows.next(), row); },
        [&scan](int16_t next_row) {
            scan.record.rows_done = rows_done_for(rows_below(next_row));
            return store_deep_rows_done(scan.files.prm_stream, scan.record);
        });
    rows.cancel();
    // The short circuit skips the file check after a failed write, which already has its message.
    stored = stored && scanned_files_present(scan.files, watch, progress);
    progress.end();
    return stored;
}

bool render_missing_deep_rows(const DeepScanRequest& scan) {
    scan.record.rows_done = rows_done_for(rows_below(scan.start_row));
    const Result started = store_deep_rows_done(scan.files.prm_stream, scan.record);
    // The scan's result is dropped: the return value answers only for the first count.
    if (started) (void)scan_deep_rows(scan);
    else scan.report(record_failure(scan.files, started));
    close_scanned_files(scan.files, scan.report);
    return started.ok();
}

}  // namespace orv
