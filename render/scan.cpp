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

// The line that says a record could not be stored.
std::string record_failure(const GraphFiles& files, const Result& failure) {
    return "Could not write " + files.prm_stream.name() + ": " + failure.reason() + ".";
}

ScanJob scan_job(const ScanRequest& scan) {
    const ViewGeometry& view = scan.view;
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
    Board& board = scan.board;
    job.while_waiting = [&board] { board.pump(); };
    return job;
}

// How far the render is, in the board's caption and, on a screen, on the
// console's bottom line; the line is cleared at the end unless a problem
// was reported there meanwhile.
class Progress {
public:
    explicit Progress(const ScanRequest& scan) : scan_(scan), on_screen_(scan.console.is_screen()) {}

    // Says a problem (on the bottom line, where the progress was).
    void report(const std::string& message) {
        shown_ = false;
        scan_.report(message);
    }

    // After each row; next_row is the row computed next (-1 after the top).
    void show(int next_row) {
        const int rows_stored = rows_below(next_row);
        const int percent = rows_stored * 100 / raster_rows;
        scan_.board.set_caption(scan_.graph_name +
                                (next_row >= 0 ? " — " + std::to_string(percent) + "%" : std::string()));
        const auto now = std::chrono::steady_clock::now();
        if (!on_screen_ || next_row < 0 || now - last_shown_ < progress_interval) return;
        std::string line = text_format("Rendering %s: %d%% (%d of %d rows)", scan_.graph_name.c_str(), percent,
                                       rows_stored, raster_rows);
        line.resize(message_width, ' ');
        scan_.console.print_at(1, console_rows, line);
        shown_ = true;
        last_shown_ = now;
    }

    void end() {
        scan_.board.set_caption(scan_.graph_name);
        if (shown_) scan_.console.print_at(1, console_rows, std::string(console_columns - 1, ' '));
    }

private:
    const ScanRequest& scan_;
    const bool on_screen_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_shown_ = std::chrono::steady_clock::now() - progress_interval;
};

// Shows a computed row on the board and puts it into the row buffer.
void plot_row(const ScanRequest& scan, const int16_t* counts, int16_t row) {
    RowBuffer& buffer = scan.files.row_buffer;
    for (int16_t column = 0; column < row_length; ++column) {
        const PixelColour colour = colour_of_count(counts[column], scan.view.scaling);
        buffer[static_cast<size_t>(column)] = colour.stored;
        scan.board.board_set_color(colour.board);
        scan.board.board_draw_point(column, row);
    }
}

// Stores the row just plotted: appends it to the raster, moves the view on
// and counts the row in the record on disk (next_row is the row computed
// next). False, said through progress, when the scan must stop: a write
// failed or the graph's files are gone.
bool store_row(const ScanRequest& scan, int16_t next_row, Progress& progress) {
    GraphFiles& files = scan.files;
    if (Result appended = append_row(files.grf_stream, files.row_buffer); !appended) {
        progress.report("Could not write " + files.grf_stream.name() + ": " + appended.reason() +
                        "; the render stopped.");
        return false;
    }
    scan.view.c_im = extended_add(scan.view.c_im, scan.view.step);
    scan.params.rows_done = rows_done_for(rows_below(next_row));
    if (Result recorded = store_record(files.prm_stream, scan.params); !recorded) {
        progress.report(record_failure(files, recorded));
        // When the row cannot be taken back either, a resume still reads
        // only the rows the record on disk counts.
        (void)take_back_row(files.grf_stream);
        return false;
    }
    // Rows written into a file nobody can reach any more are lost: stop.
    if (Result present = graph_files_present(files); !present) {
        progress.report("The render stopped: " + present.reason() + " while it was written.");
        return false;
    }
    return true;
}

// The last of the keys that came while the row was computed, or none.
void read_waiting_keys(const ScanRequest& scan) {
    scan.last_key = key_none;
    while (scan.console.key_waiting()) {
        const std::optional<uint8_t> code = scan.console.read_key();
        if (!code) break;
        scan.last_key = *code;
    }
}
}  // namespace

bool scan_rows(const ScanRequest& scan) {
    show_help_lines(scan.console, {"Rendering:  Esc stops after the row in progress; every finished row is stored."});
    RowSource rows(scan_job(scan));
    Progress progress(scan);
    bool stored = true;
    int16_t row = scan.view.start_row;
    do {
        plot_row(scan, rows.next(), row);
        --row;
        stored = store_row(scan, row, progress);
        if (!stored) break;
        read_waiting_keys(scan);
        progress.show(row);
        scan.board.pump();
    } while (row >= 0 && scan.last_key != key_escape && interrupt_signal() == 0);
    rows.cancel();
    progress.end();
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
