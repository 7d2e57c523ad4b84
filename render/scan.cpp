#include "render/scan.h"

#include <chrono>

#include "console/interrupts.h"
#include "render/count_colour.h"
#include "render/row_source.h"

namespace orv {

void announce_precision(Console& console, const ViewGeometry& view) {
    if (!finer_than_doubles(view)) return;
    int row = 19;
    for (const std::string& line :
         wrap_text("This view is finer than double precision resolves; the picture will show bands."))
        console.print_at(1, row++, line);
}

namespace {
// The bottom line shows the render's progress at most this often.
constexpr auto progress_interval = std::chrono::milliseconds(250);

void show_progress(Console& console, const std::string& graph_name, int rows_stored) {
    std::string line = text_format("Rendering %s: %d%% (%d of %d rows)", graph_name.c_str(),
                                   rows_stored * 100 / raster_rows, rows_stored, raster_rows);
    line.resize(message_width, ' ');
    console.print_at(1, console_rows, line);
}

// The line that says a record could not be stored.
std::string record_failure(const GraphFiles& files, const Result& failure) {
    return "Could not write " + files.prm_stream.name() + ": " + failure.reason() + ".";
}
}  // namespace

bool scan_rows(const ScanRequest& scan) {
    show_help_lines(scan.console, {"Rendering:  Esc stops after the row in progress; every finished row is stored."});
    ViewGeometry& view = scan.view;
    GraphFiles& files = scan.files;
    Board& board = scan.board;
    ScanJob job;
    job.c_re = column_real_parts(view.x_origin, view.step);
    job.first_c_im = view.c_im;
    job.step = view.step;
    job.rows = view.start_row + 1;
    job.max_iter = scan.params.max_iter;
    job.test = scan.test;
    job.threads = scan.settings.threads > 0 ? scan.settings.threads : scan_thread_count();
    job.kernel = scan.settings.kernel;
    // The window keeps answering while the next row is still being computed.
    job.while_waiting = [&board] { board.pump(); };
    RowSource rows(job);

    // Progress on the console's bottom line, cleared at the end unless a
    // problem was reported there meanwhile.
    const bool show_progress_line = scan.console.is_screen();
    bool progress_shown = false;
    auto last_progress = std::chrono::steady_clock::now() - progress_interval;
    const ReportProblem report = [&](const std::string& message) {
        progress_shown = false;
        scan.report(message);
    };

    bool stored = true;
    int16_t row = view.start_row;
    do {
        const int16_t* counts = rows.next();
        for (int16_t column = 0; column < row_length; ++column) {
            const PixelColour colour = colour_of_count(counts[column], view.scaling);
            files.row_buffer[static_cast<size_t>(column)] = colour.stored;
            board.board_set_color(colour.board);
            board.board_draw_point(column, row);
        }
        --row;
        if (Result appended = append_row(files.grf_stream, files.row_buffer); !appended) {
            report("Could not write " + files.grf_stream.name() + ": " + appended.reason() + "; the render stopped.");
            stored = false;
            break;
        }
        view.c_im = extended_add(view.c_im, view.step);
        scan.params.rows_done = rows_done_for(rows_below(row));
        if (Result recorded = store_record(files.prm_stream, scan.params); !recorded) {
            report(record_failure(files, recorded));
            // When the row cannot be taken back either, a resume still reads
            // only the rows the record on disk counts.
            (void)take_back_row(files.grf_stream);
            stored = false;
            break;
        }
        // Rows written into a file nobody can reach any more are lost: stop.
        if (Result present = graph_files_present(files); !present) {
            report("The render stopped: " + present.reason() + " while it was written.");
            stored = false;
            break;
        }
        scan.last_key = 0;
        while (scan.console.key_waiting()) {
            int code = scan.console.read_key();
            if (code == no_key) break;
            scan.last_key = static_cast<uint8_t>(code);
        }
        const int rows_stored = rows_below(row);
        board.set_caption(scan.graph_name +
                          (row >= 0 ? " — " + std::to_string(rows_stored * 100 / raster_rows) + "%" : std::string()));
        const auto now = std::chrono::steady_clock::now();
        if (show_progress_line && row >= 0 && now - last_progress >= progress_interval) {
            show_progress(scan.console, scan.graph_name, rows_stored);
            progress_shown = true;
            last_progress = now;
        }
        board.pump();
    } while (row >= 0 && scan.last_key != key_escape && interrupt_signal() == 0);
    rows.cancel();
    board.set_caption(scan.graph_name);
    if (progress_shown) scan.console.print_at(1, console_rows, std::string(console_columns - 1, ' '));
    return stored;
}

bool render_missing_rows(const ScanRequest& scan) {
    // A scan stopped by a failed write has said so already.
    const Result started = store_record(scan.files.prm_stream, scan.params);
    if (started) (void)scan_rows(scan);
    else scan.report(record_failure(scan.files, started));
    if (Result closed = close_graph_files(scan.files); !closed) scan.report("Could not close " + closed.reason() + ".");
    return started.ok();
}

}  // namespace orv
