#include "app/run.h"

namespace orv {

void show_message(Run& run, const std::string& message) {
    std::string line = message.substr(0, console_columns - 1);
    run.console.print_at(1, console_rows, line + std::string(console_columns - 1 - line.size(), ' '));
}

void report_problem(Run& run, const std::string& message) {
    show_message(run, message);
    run.notices.push_back(message.substr(0, console_columns - 1));
}

ReportProblem problem_reporter(Run& run) {
    return [&run](const std::string& message) { report_problem(run, message); };
}

void show_start_notes(Run& run) {
    if (run.remarks_shown) return;
    run.remarks_shown = true;
    int columns = 0, rows = 0;
    if (run.console.screen_size(columns, rows) && (columns < console_columns || rows < console_rows))
        run.console.print_at(
            1, 2,
            text_format("This terminal is %d x %d; Orvantis needs %d x %d: enlarge it to see every line.", columns,
                        rows, console_columns, console_rows));
    if (!run.remarks.empty()) show_message(run, run.remarks.back());
}

ScanRequest scan_request(Run& run) {
    return ScanRequest{run.board,         run.console, run.files,      run.params,   run.view,
                       run.escape_test(), run.render,  run.graph_name, run.last_key, problem_reporter(run)};
}

ZoomCommit zoom_commit_of(Run& run) {
    return ZoomCommit{scan_request(run), run.zoom_committed, run.zoom_files_failed, run.zoom_pause};
}

void init_defaults(Run& run) {
    run.mode_letter = 'f';
    run.last_key = 0;
    run.zoom_committed = 'n';
    run.editor_used = 'n';
    run.graph_name.clear();
    run.params = GraphParams{};
    run.view = ViewGeometry{};
    run.files = GraphFiles{};
    run.palette = Palette{};
    run.editor = EditorState{};
    run.zoom = ZoomBox{};
    run.zoom_files_failed = false;
}

}  // namespace orv
