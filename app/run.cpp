/*
 * Puts messages on the bottom rows of the console and builds the requests that renders and zoom
 * commits work on, all from one shared Run. Problems and notices take the same path through
 * wrapping and display and are then kept in the run; a problem also turns the exit status of a
 * normal end to 1. The defaults have to be set before the arguments are stored, because they reset
 * the mode letter.
 */
#include "app/run.h"

#include <algorithm>

namespace orv {

int print_wrapped(Console& console, const std::string& text, int first_row) {
    std::vector<std::string> lines = wrap_text(text);
    int row = first_row;
    for (const std::string& line : lines) {
        // Lines that would fall below the last row are dropped, and the result does not count
        // them.
        if (row > console_rows) break;
        console.print_at(1, row++, line + std::string(message_width - line.size(), ' '));
    }
    return row - first_row;
}

void show_message(Run& run, const std::string& message) {
    int rows = static_cast<int>(wrap_text(message).size());
    if (rows == 0) run.console.print_at(1, console_rows, std::string(message_width, ' '));
    // With 25 rows, a message of three lines starts at row 23; one taller than the screen starts
    // at row 1 and loses its end.
    print_wrapped(run.console, message, std::max(1, console_rows - rows + 1));
}

void report_problem(Run& run, const std::string& message) {
    show_message(run, message);
    run.notices.push_back(message);
    run.problem_reported = true;
}

void report_notice(Run& run, const std::string& message) {
    show_message(run, message);
    run.notices.push_back(message);
}

ReportProblem problem_reporter(Run& run) {
    // The callable refers to the run, so it must not outlive it.
    return [&run](const std::string& message) { report_problem(run, message); };
}

ReportProblem notice_reporter(Run& run) {
    return [&run](const std::string& message) { report_notice(run, message); };
}

void show_start_notes(Run& run) {
    if (run.remarks_shown) return;
    run.remarks_shown = true;
    run.console.show_size_note(2);
    std::string remarks;
    for (const std::string& remark : run.remarks) remarks += (remarks.empty() ? "" : " ") + remark;
    if (!remarks.empty()) show_message(run, remarks);
}

ScanRequest scan_request(Run& run) {
    // The escape test is worked out at this call, so format, deep record, notes and mode letter
    // must be settled before.
    return ScanRequest{run.board,         run.console, run.files,      run.params,   run.view,
                       run.escape_test(), run.render,  run.graph_name, run.last_key, problem_reporter(run)};
}

ZoomCommit zoom_commit_of(Run& run) {
    return ZoomCommit{scan_request(run),    run.zoom_committed, run.zoom_files_failed,
                      run.zoom_pause,       run.graph_name,     run.graph_lock,
                      run.work_lock,        run.created_files,  run.zoom_notes,
                      notice_reporter(run), run.format,         run.deep};
}

// Render settings, remarks, the zoom pause and the cycle clock are left as they were.
void init_defaults(Run& run) {
    run.mode_letter = 'f';
    run.last_key = key_none;
    run.zoom_committed = false;
    run.editor_used = false;
    run.graph_name.clear();
    run.params = GraphParams{};
    run.view = ViewGeometry{};
    run.format = RecordFormat::standard;
    run.deep = DeepRecord{};
    run.notes = GraphNotes{};
    run.zoom_notes = GraphNotes{};
    run.files = GraphFiles{};
    run.palette = Palette{};
    run.editor = EditorState{};
    run.cycle = CycleSettings{};
    run.colours_cycled = false;
    run.colours_uncommitted = false;
    run.zoom = ZoomBox{};
    run.zoom_files_failed = false;
    run.graph_lock.release();
    run.work_lock.release();
    run.graph_write_access = Result();
    run.colours_read = Result();
    run.problem_reported = false;
    run.undone_by_signal.clear();
}

}  // namespace orv
