// The run state: what lives for the whole run, composed of each
// subsystem's own state (the graph's files, the view, the colours, the
// editor, the zoom box, the render settings) and the values only run
// control keeps (mode letter, last key, the zoom and editor flags, the
// graph name), with the board and console the run talks to. The
// procedures of run control take it by reference; they hand each
// subsystem only its part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "console/console.h"
#include "palette/cycle.h"
#include "palette/editor.h"
#include "palette/palette.h"
#include "render/escape.h"
#include "render/noted_test.h"
#include "render/scan.h"
#include "render/view_geometry.h"
#include "storage/deep_record.h"
#include "storage/graph_lock.h"
#include "storage/graph_opening.h"
#include "storage/graph_notes.h"
#include "storage/graph_params.h"
#include "storage/graph_store.h"
#include "zoom/zoom.h"

namespace orv {

// Thrown to end the program from anywhere; run_program turns it into the
// exit status after the board and the terminal have been put back, and
// prints the farewell (what happened, in words) when there is one.
struct ProgramExit {
    int status;
    std::string farewell;
};

struct Run {
    Run(Board& board_in, Console& console_in) : board(board_in), console(console_in) {}

    Board& board;
    Console& console;

    // Program entry and command loop.
    char mode_letter = 'f';
    uint8_t last_key = key_none;
    bool zoom_committed = false;
    bool editor_used = false;
    std::string graph_name;
    // A graph name given on the command line, opened without the browser.
    std::string requested_graph_name;

    // The graph and its view. A deep graph's view is its record (deep);
    // params then holds nothing, and view only the start row.
    GraphParams params;
    ViewGeometry view;
    RecordFormat format = RecordFormat::standard;
    DeepRecord deep;
    // What the graph shown keeps beside its files: the escape test its rows
    // were made with, the graph it was zoomed from. Empty for a graph
    // without notes.
    GraphNotes notes;
    // The notes of the zoomed graph in the work files, from the zoom
    // commit until the graph is named.
    GraphNotes zoom_notes;

    // Files of the graph being rendered, and the row the scan fills.
    GraphFiles files;
    // The lock on the record of the graph opened at the start, held for the
    // whole run, and the lock on the work files from a zoom commit on.
    GraphLock graph_lock;
    GraphLock work_lock;

    // Why the graph opened cannot be written (another user's, a file with
    // other names, no lock to be had), or success when it can: its colours
    // are not saved then.
    Result graph_write_access;
    // Why the graph's colours file was there but could not be read (too
    // many open files, say): the colours shown are not the graph's, so they
    // are not saved over it.
    Result colours_read;

    // Board start-up: the configuration record, kept for the whole run.
    BoardConfig board_config{};

    // Colours.
    Palette palette{};

    // Zoom box.
    ZoomBox zoom;
    // Set by the zoom commit when the work files could not be created: the
    // zoomed view was not stored, so the closing dialogue has nothing to name.
    bool zoom_files_failed = false;
    // The zoom commit's pause (a second); tests replace it.
    ZoomPause zoom_pause = pause_one_second;

    // Palette editor.
    EditorState editor;

    // Colour cycling: how it goes (kept from one cycling to the next),
    // whether one kept the colours it showed (so they are offered for
    // saving), and the clock it goes by (tests drive one of their own).
    CycleSettings cycle;
    bool colours_cycled = false;
    CycleClock* cycle_clock = &steady_cycle_clock();
    // At the end: the picture shows colours painted in the editor and not
    // committed, which a save does not keep.
    bool colours_uncommitted = false;

    // How renders are computed (threads, kernel).
    RenderSettings render;

    // Files this run created, removed again if the run ends before they hold anything.
    std::vector<std::string> created_files;
    // Problems and notices reported during the run; shown again under the summary.
    std::vector<std::string> notices;
    // What the user should know about how the run is set up (a window that
    // could not be opened): shown on the first screen and under the summary.
    std::vector<std::string> remarks;
    bool remarks_shown = false;
    // A problem was reported: something the user asked for was not done,
    // and the run ends with status 1.
    bool problem_reported = false;
    // What a signal at a closing question leaves undone, in words.
    std::string undone_by_signal;

    // The test of the mode letter.
    EscapeTest letter_test() const { return mode_letter == 's' ? EscapeTest::square : EscapeTest::sum; }
    // The test the graph shown is computed with, and its zooms: a deep
    // graph's record's, else the one its notes name, or without notes the
    // mode letter's.
    EscapeTest escape_test() const {
        if (format == RecordFormat::deep) return deep.square_test ? EscapeTest::square : EscapeTest::sum;
        const std::optional<NotedTest> noted = notes.escape_test();
        return noted ? escape_test_of(*noted) : letter_test();
    }
};

// Prints text wrapped at blanks into lines of at most 79 columns, from
// first_row down, each line cleared to its end first. Returns the rows used.
int print_wrapped(Console& console, const std::string& text, int first_row);
// Shows a message at the bottom of the console: wrapped, its last line on
// row 25 and the others on the rows above it, cleared first.
void show_message(Run& run, const std::string& message);
// Shows a problem the same way and keeps it for the summary; the run will
// end with status 1.
void report_problem(Run& run, const std::string& message);
// Shows a notice (something done that the user should know of) the same
// way and keeps it for the summary; it does not change the exit status.
void report_notice(Run& run, const std::string& message);
// report_problem and report_notice for the procedures that take a ReportProblem.
ReportProblem problem_reporter(Run& run);
ReportProblem notice_reporter(Run& run);

// What a render of the run's graph works on, for scan_rows and render_missing_rows.
ScanRequest scan_request(Run& run);
// What a zoom commit works on: the run's render and its zoom flags.
ZoomCommit zoom_commit_of(Run& run);

// Shows the remarks on the bottom line, and on row 2 that the terminal is
// smaller than the 80 x 25 the screens need, once per run: on the first
// screen the program draws.
void show_start_notes(Run& run);

// Puts the run state back to the values a run starts from.
void init_defaults(Run& run);

}  // namespace orv
