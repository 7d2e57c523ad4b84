// Exploring in one sitting: where someone is at the terminal, a zoom does
// not end the run; the zoomed graph is named and the command loop goes on
// with it. B goes back the other way, to the graph the one shown was
// zoomed from, which its notes name.
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/deep_graph.h"
#include "console/interrupts.h"
#include "storage/graph_notes.h"
#include "storage/graph_opening.h"
#include "storage/graph_survey.h"
#include "storage/stored_graph.h"

namespace orv {

namespace {

// What the console shows while the command loop runs over a graph taken on
// in the sitting: which graph it is, where it came from and the detail
// given, and the latest of what the run has said since `notices` (the
// count of notices before).
void show_graph_screen(Run& run, size_t notices, const std::string& detail = {}) {
    Console& console = run.console;
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    const std::optional<std::string> parent = run.notes.parent();
    print_wrapped(console,
                  "Graph " + run.graph_name + (parent ? ", zoomed from " + *parent + " (B goes back to it)." : "."),
                  10);
    if (!detail.empty()) print_wrapped(console, detail, 12);
    if (run.notices.size() > notices) show_message(run, run.notices.back());
}

// Nothing done to the graph shown is left to ask about at the end.
void forget_changes(Run& run) {
    run.zoom_committed = false;
    run.editor_used = false;
    run.colours_cycled = false;
}

// The graph of the name, locked by lock, is the graph shown now, with
// write_access saying whether its colours may be saved; the lock of the
// graph left goes with lock.
void take_on_graph(Run& run, GraphLock& lock, const std::string& name, Result write_access) {
    run.graph_lock.swap(lock);
    run.graph_name = name;
    run.graph_write_access = std::move(write_access);
    forget_changes(run);
    run.board.set_caption(run.graph_name);
}

// The zoomed graph, named or kept in the work files, is the graph shown
// now: its lock and notes are the run's (its colours are already), and the
// graph it was zoomed from is let go. Its files were written just now, in
// the colours on the board.
void take_on_zoomed_graph(Run& run) {
    take_on_graph(run, run.work_lock, run.graph_name, Result());
    run.work_lock.release();
    run.notes = std::move(run.zoom_notes);
    run.zoom_notes = GraphNotes{};
    run.colours_read = Result();
}

void clear_picture(Board& board) {
    board.board_set_color(0);
    board.board_fill_rect(screen_width, screen_height, 0, 0);
}

// A zoom that stored nothing leaves the graph shown as it was, all but its
// picture, which the commit cleared: its stored rows are drawn again.
void draw_shown_graph_again(Run& run) {
    run.zoom_committed = false;
    run.zoom_files_failed = false;
    StoredGraph graph;
    if (Result read = read_stored_graph(run.graph_name, graph); !read) {
        report_problem(run, "Cannot show " + run.graph_name + " again: " + read.reason() + ".");
        return;
    }
    clear_picture(run.board);
    draw_raster_rows(run.board, graph.raster.data(), graph.rows);
}

// The graph left for its parent, saying why it cannot be left; nothing changes.
void stay(Run& run, const std::string& why) { show_message(run, why + " " + run.graph_name + " stays on the screen."); }

}  // namespace

bool go_on_after_zoom(Run& run) {
    const size_t notices = run.notices.size();
    if (run.zoom_files_failed) {
        draw_shown_graph_again(run);
        show_graph_screen(run, notices);
        return true;
    }
    if (name_zoomed_graph(run) == ZoomNaming::input_ended) {
        // Nobody can steer the run any more: it ends with the zoomed graph
        // in the work files, and nothing is left to ask.
        forget_changes(run);
        return false;
    }
    take_on_zoomed_graph(run);
    show_graph_screen(run, notices);
    return true;
}

void go_back_to_parent(Run& run) {
    const std::optional<std::string> parent = run.notes.parent();
    if (!parent || *parent == run.graph_name) {
        show_message(run, run.graph_name + " was not zoomed from another graph: there is nothing to go back to.");
        return;
    }
    const std::string gone = run.graph_name + " was zoomed from " + *parent + ", which is no longer here.";
    if (survey_graph(*parent).state == SurveyState::none) return stay(run, gone);
    GraphLock lock;
    const GraphOpening opening = open_graph(*parent, lock, run.files, deep_record_problem);
    if (opening.state == GraphState::new_graph) {
        discard_new_graph(lock, run.files);  // it went just now: the files this open made go too
        return stay(run, gone);
    }
    if (opening.state == GraphState::refused)
        return stay(run, "Cannot go back to " + *parent + ": " + refusal_message(*parent, opening, false));
    // The colours of the graph left go with it: saved now, or not at all.
    if (asks_to_save_colours(run)) ask_to_save_colours(run, ColourQuestion::going_back);
    if (interrupt_signal() != 0) {
        (void)close_graph_files(run.files);  // only read: the parent is as it was, and its lock goes with lock
        return;
    }
    take_on_graph(run, lock, *parent, write_access_of(opening));
    const size_t notices = run.notices.size();
    const std::string stored = stored_rows_line(run.graph_name, opening);
    show_graph_screen(run, notices, stored);
    clear_picture(run.board);
    show_stored_graph(run, opening);
    finish_graph_start(run, false);
    show_graph_screen(run, notices, stored);
}

}  // namespace orv
