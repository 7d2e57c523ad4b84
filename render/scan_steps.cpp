/*
 * Carries a render from row to row and keeps the raster file and the record in step. scan_each_row
 * has a row plotted, then stored through store_scanned_row, and only then reads the keys and shows
 * the progress, so that Esc or an interrupt takes effect between whole rows. Failures to store a
 * row are said through ScanProgress, which remembers whether its own text stands on the bottom
 * line, so that end() wipes progress but leaves a problem standing.
 */
#include "render/scan_steps.h"

#include <utility>

#include "console/interrupts.h"

namespace orv {

namespace {
// The bottom line shows the render's progress at most this often.
constexpr auto progress_interval = std::chrono::milliseconds(250);
}  // namespace

void show_render_help(Console& console) {
    show_help_lines(console, {"Rendering:  Esc stops after the row in progress; every finished row is stored."});
}

// graph_name is kept by reference and must outlive this object. last_shown_ starts one interval in
// the past, so the first row already passes the throttle in show().
ScanProgress::ScanProgress(Board& board, Console& console, const std::string& graph_name, ReportProblem report)
    : board_(board),
      console_(console),
      graph_name_(graph_name),
      report_(std::move(report)),
      on_screen_(console.is_screen()),
      last_shown_(std::chrono::steady_clock::now() - progress_interval) {}

void ScanProgress::report(const std::string& message) {
    // With shown_ false, end() leaves the bottom line alone and the message stays readable.
    shown_ = false;
    report_(message);
}

void ScanProgress::show(int next_row) {
    const int rows_stored = rows_below(next_row);
    // Whole-number division rounds down: 479 of 480 rows give 99, and only a full raster gives
    // 100.
    const int percent = rows_stored * 100 / raster_rows;
    board_.set_caption(graph_name_ + (next_row >= 0 ? " — " + std::to_string(percent) + "%" : std::string()));
    const auto now = std::chrono::steady_clock::now();
    if (!on_screen_ || next_row < 0 || now - last_shown_ < progress_interval) return;
    show_line(text_format("Rendering %s: %d%% (%d of %d rows)", graph_name_.c_str(), percent, rows_stored,
                          raster_rows));
    last_shown_ = now;
}

void ScanProgress::show_line(const std::string& text) {
    if (!on_screen_) return;
    std::string line = text;
    // Pads with blanks so that a shorter line covers a longer one before it; longer text is cut.
    line.resize(message_width, ' ');
    console_.print_at(1, console_rows, line);
    shown_ = true;
}

void ScanProgress::end() {
    board_.set_caption(graph_name_);
    if (shown_) console_.print_at(1, console_rows, std::string(console_columns - 1, ' '));
}

std::string record_failure(const GraphFiles& files, const Result& failure) {
    return "Could not write " + files.prm_stream.name() + ": " + failure.reason() + ".";
}

namespace {
void report_removal(ScanProgress& progress, const Result& present) {
    progress.report("The render stopped: " + present.reason() + " while it was written.");
}
}  // namespace

bool store_scanned_row(GraphFiles& files, const std::function<Result()>& count_row, RemovalWatch& watch,
                       ScanProgress& progress) {
    if (Result appended = append_row(files.grf_stream, files.row_buffer); !appended) {
        progress.report("Could not write " + files.grf_stream.name() + ": " + appended.reason() +
                        "; the render stopped.");
        return false;
    }
    // Counting comes second: a stop between the two steps leaves an uncounted row in the raster
    // rather than a counted row that is missing.
    if (Result recorded = count_row(); !recorded) {
        progress.report(record_failure(files, recorded));
        // When the row cannot be taken back either, a resume still reads
        // only the rows the record on disk counts.
        (void)take_back_row(files.grf_stream);
        return false;
    }
    // Rows written into a file nobody can reach any more are lost: stop.
    if (Result present = watch.after_row(files); !present) {
        report_removal(progress, present);
        return false;
    }
    return true;
}

bool scan_each_row(const ScanLoop& loop, int16_t start_row, const std::function<void(int16_t)>& plot,
                   const std::function<Result(int16_t)>& count_row) {
    int16_t row = start_row;
    do {
        plot(row);
        // Stepped before storing, because count_row takes the row to compute next: 478 after row
        // 479, and -1 after the top row, which also ends the loop.
        --row;
        if (!store_scanned_row(
                loop.files, [&count_row, row] { return count_row(row); }, loop.watch, loop.progress))
            return false;
        read_waiting_keys(loop.console, loop.last_key);
        loop.progress.show(row);
        loop.board.pump();
    } while (row >= 0 && loop.last_key != key_escape && interrupt_signal() == 0);
    // Also true after Esc or an interrupt; only a row that could not be stored gives false.
    return true;
}

void close_scanned_files(GraphFiles& files, const ReportProblem& report) {
    if (Result closed = close_graph_files(files); !closed) report("Could not close " + closed.reason() + ".");
}

bool scanned_files_present(GraphFiles& files, RemovalWatch& watch, ScanProgress& progress) {
    if (Result present = watch.look(files); !present) {
        report_removal(progress, present);
        return false;
    }
    return true;
}

void read_waiting_keys(Console& console, uint8_t& last_key) {
    last_key = key_none;
    while (console.key_waiting()) {
        const std::optional<uint8_t> code = console.read_key();
        if (!code) break;
        last_key = *code;
    }
}

}  // namespace orv
