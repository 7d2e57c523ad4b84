// Run control: the program entry, graph start-up, parameter entry and view
// geometry, resuming a stored graph, the graph browser, the command loop and
// the closing dialogue. Every procedure works on the run state.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "storage/graph_opening.h"

namespace orv {

// The whole program: defaults, mode letter from args (args[0] is the first
// argument after the program name), start-up, command loop, text mode,
// closing dialogue and summary. Returns the exit status.
int run_program(Run& run, const std::vector<std::string>& args);

// A first argument of --help, --version or --list prints what it asks for
// and gives the exit status; any other command line asks for a run (nothing).
std::optional<int> answer_information_request(const std::vector<std::string>& args);

// orvantis --list: every graph of the current directory on out, one line
// each, sorted by name (name, kind, rows stored, centre, size, multiplier,
// escape test, parent); nothing is locked or changed. Returns the exit
// status: 0, or 1 when the directory cannot be read (said on err) or out
// cannot be written.
int list_graphs_here(std::FILE* out, std::FILE* err);

// Mode letter from the first argument: its first character, 0 for an empty
// argument, 'f' without arguments.
char mode_letter_from(const std::vector<std::string>& args);

void start_graph(Run& run);
void board_startup(Run& run, const char* message);
void enter_parameters(Run& run);
// Shows a stored graph that open_graph opened, and readies it to go on
// where it stopped.
void resume_graph(Run& run, const GraphOpening& opening);
// resume_graph on a board in graphics mode already: the graph's notes and
// colours become the run's, its stored rows are drawn.
void show_stored_graph(Run& run, const GraphOpening& opening);
// Whether the colours of the graph opened may be saved: not for one that
// can only be looked at (the reason says why).
Result write_access_of(const GraphOpening& opening);
// The notes of a stored graph become the run's: the test they name is the
// one its rows go on with (the console says so when the mode letter names
// the other); notes that cannot be used are said and count as none.
void take_graph_notes(Run& run, const GraphOpening& opening);
// Renders the rows the graph shown lacks (the view's start row says where
// they begin; none when it is below 0) and closes its files.
void finish_graph_start(Run& run, bool new_graph);
// How much of a stored graph is stored, in a line, before anything is computed.
std::string stored_rows_line(const std::string& name, const GraphOpening& opening);
// Why a graph of the name could not be opened, in words; with ask_again,
// followed by the request for another name.
std::string refusal_message(const std::string& name, const GraphOpening& opening, bool ask_again);
// Draws count stored rows (bottom row first, row_bytes each) from the
// bottom of the screen up, each pixel plotted in its colour, as the scan plots it.
void draw_raster_rows(Board& board, const uint8_t* rows, int count);
void list_graphs(Run& run);
void command_loop(Run& run);
// What the window shows beside the picture for the pixel under the pointer:
// its point of the complex plane, "Real ...  Imag ...", each part in the
// form that can be typed back.
std::string pointer_readout(const GraphParams& params, int16_t x, int16_t y);
// Whether the closing dialogue asks to save the colours: after the palette
// editor, or after a colour cycling kept its colours, unless it names a
// zoomed graph instead.
bool asks_to_save_colours(const Run& run);
void closing_dialogue(Run& run);

// One value of the summary: its fixed form ("%1.10f", what scripts read)
// and, only where that does not read back as the very same number, the
// exact form shown beside it (for a double, the shortest text that reads
// back as it). A value held as decimal digits fills both from its digits.
struct SummaryValue {
    std::string fixed;
    std::string exact;  // empty: the fixed form is exact
};
SummaryValue summary_value(double value);
// Prints label and value at column 25 of row, the exact form in brackets
// beside the fixed one, wrapped under the value's first column within 80
// columns. Returns the rows used.
int print_summary_value(Console& console, int row, const std::string& label, const SummaryValue& value);
// The summary: name, centre, size and multiplier at their rows (a value
// that takes more rows moves those below it down), the rows stored of a
// graph that is not complete, then the run's remarks and problems.
void show_summary(Run& run);
// Offers to save the colours of the graph shown ("Do you wish to save the
// graph colors? (Y/N)"); Y writes its palette file. It is asked in the
// closing dialogue, or when B leaves the graph while the run goes on (the
// picture then stays on the board whatever the keys).
enum class ColourQuestion { closing, going_back };
void ask_to_save_colours(Run& run, ColourQuestion when);

// How naming the zoomed graph went.
enum class ZoomNaming {
    named,               // its files have the name typed (and its colours, when they are not the default ones)
    kept_in_work_files,  // they could not be renamed: the graph stays in last.*, which is said
    input_ended,         // no name came: the graph stays in last.*
    nothing_stored,      // the zoom stored nothing, so there is nothing to name
};
// Asks for the zoomed graph's name until one is free and renames the work
// files to it; the run's graph name becomes the name, or last.
ZoomNaming name_zoomed_graph(Run& run);

// Exploring in one sitting (someone at the terminal). After a committed
// zoom: names the zoomed graph, which becomes the graph shown (its lock,
// notes and colours the run's) for the command loop to go on with; a zoom
// that stored nothing puts the graph shown back on the board. False when
// the run is to end (no name can come any more).
bool go_on_after_zoom(Run& run);
// B: shows the graph the one shown was zoomed from, as if it had been
// opened by name (its stored rows, its colours, the rows it lacks
// computed); where there is none, or it has gone, a line says so and
// nothing changes. The colours of the graph left are offered for saving
// when the editor was used on it.
void go_back_to_parent(Run& run);

// Ends the run because the keyboard ended at a prompt: removes the empty
// files this run created and leaves with a short message.
[[noreturn]] void end_for_lack_of_input(Run& run);
// Closes the graph's files and removes those this run created that still
// hold nothing.
void remove_empty_files(Run& run);

}  // namespace orv
