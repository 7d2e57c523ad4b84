#include <algorithm>
#include <array>
#include <new>

#include "app/app.h"
#include "app/deep_graph.h"
#include "console/interrupts.h"
#include "palette/cycle.h"
#include "palette/editor.h"
#include "palette/palette.h"
#include "storage/graph_names.h"
#include "storage/recovery.h"
#include "storage/work_files.h"
#include "zoom/zoom.h"

namespace orv {

namespace {

constexpr int naming_column = 20, naming_row = 12;
// Where a refused name is answered: the rows under the naming prompt.
constexpr int naming_answer_row = 14, naming_answer_rows = 3;

// Leaves the zoomed graph in the work files, as the run's graph.
void keep_in_work_files(Run& run) {
    run.graph_name = work_graph_name;
    run.console.clear_screen();
}

// Says why the work files could not be renamed, naming the file that
// would not move; the graph stays where the outcome says.
void report_naming_failure(Run& run, const Naming& naming, const std::string& name) {
    const std::string& reason = naming.reason.reason();
    const std::string failure = "Could not rename " + naming.file + " to " + naming.target + ": " + reason;
    switch (naming.state) {
    case NamingState::not_begun:
        report_problem(run, "Could not name the graph " + name + ": " + reason + "; the graph stays in last.*.");
        break;
    case NamingState::not_moved: report_problem(run, failure + "; the graph stays in last.*."); break;
    case NamingState::split:
        // Neither way worked: say where the files are.
        report_problem(run, failure + ".");
        report_problem(run, "The graph's files are split between " + name +
                                ".* and last.*; the next start of "
                                "Orvantis finishes the naming.");
        break;
    case NamingState::named:
    case NamingState::name_taken:
    case NamingState::colours_there: break;
    }
}

// A named graph whose new names may not be on the disk yet.
void report_unsynced_naming(Run& run, const Naming& naming, const std::string& name) {
    if (naming.unsynced) return;
    report_problem(run, "The graph is named " + name + ", but the directory could not be synced (" +
                            naming.unsynced.reason() +
                            "); should the system stop now, the next start of Orvantis finishes the naming.");
}

// Why a name is not given, to be asked again.
std::string taken_name_answer(const Naming& naming, const std::string& name) {
    if (naming.state == NamingState::colours_there)
        return graph_file_name(name, extension_palette) +
               " holds colours without their graph; choose another name, or remove that file to let the new graph "
               "have the name.";
    return "A graph named " + name + " exists already; choose another name.";
}

// When the colours differ from the default ones, the zoomed graph keeps
// them: they are written as its palette file, as a save would write them.
void keep_zoom_colours(Run& run) {
    const Palette standard = default_palette();
    // Entry 255 is the editor's preview and always black when loaded: it is no colour of the graph.
    if (std::equal(run.palette.begin(), run.palette.end() - 1, standard.begin())) return;
    if (save_palette_file(run.graph_name, run.palette, problem_reporter(run)))
        report_notice(run, run.graph_name + " keeps the colours it was made in: they are saved in " +
                               graph_file_name(run.graph_name, extension_palette) + ".");
}
}  // namespace

ZoomNaming name_zoomed_graph(Run& run) {
    Console& console = run.console;
    if (run.zoom_files_failed) return ZoomNaming::nothing_stored;  // so there is nothing to name
    console.clear_screen();
    const std::string prompt = "Enter a name for the new graph: ";
    for (;;) {
        console.print_at(naming_column, naming_row,
                         prompt + std::string(console_columns + 1 - naming_column - prompt.size(), ' '));
        console.put_cursor(naming_column + static_cast<int>(prompt.size()), naming_row);
        std::string name;
        if (read_word_ignoring_keys(console, name) == ReadStatus::ended) {
            keep_in_work_files(run);
            const std::string files = graph_file_name(work_graph_name, record_extension(run.format)) + " and last.grf";
            if (interrupt_signal() != 0)
                run.undone_by_signal = "The zoomed graph was not named; it stays in " + files + ".";
            else report_notice(run, "No name was given: the new graph stays in " + files + ".");
            return ZoomNaming::input_ended;
        }
        std::optional<std::string> problem = graph_name_problem(name);
        if (!problem && name == work_graph_name) {
            // The zoomed graph is in last.* already: that is its name now,
            // and it keeps its colours as under any other name.
            keep_in_work_files(run);
            keep_zoom_colours(run);
            return ZoomNaming::kept_in_work_files;
        }
        if (!problem) {
            const Naming naming = name_work_graph(name, run.format);
            if (naming.state == NamingState::named) {
                run.graph_name = name;
                // A lock file that cannot follow stays under its old name until the run ends.
                (void)run.work_lock.renamed(graph_file_name(name, record_extension(run.format)));
                report_unsynced_naming(run, naming, name);
                break;
            }
            if (naming.state != NamingState::name_taken && naming.state != NamingState::colours_there) {
                keep_in_work_files(run);
                report_naming_failure(run, naming, name);
                return ZoomNaming::kept_in_work_files;
            }
            problem = taken_name_answer(naming, name);
        }
        const std::string blank(message_width, ' ');
        for (int row = naming_answer_row; row < naming_answer_row + naming_answer_rows; ++row)
            console.print_at(1, row, blank);
        print_wrapped(console, *problem, naming_answer_row);
    }
    console.clear_screen();
    keep_zoom_colours(run);
    return ZoomNaming::named;
}

namespace {
// Why the colours may not be saved under the graph's name, or nothing: a
// graph this user cannot write keeps its colours, and colours that could
// not be read are not replaced by ones the user never saw them beside.
std::optional<std::string> colours_save_refusal(const Run& run) {
    const std::string file = graph_file_name(run.graph_name, extension_palette);
    if (!run.graph_write_access)
        return "The colors were not saved: graph " + run.graph_name + " cannot be written (" +
               run.graph_write_access.reason() + ").";
    // (Colours in something other than a regular file are refused by the save itself, with the reason.)
    if (!run.colours_read && run.colours_read.error_number() != 0)
        return "The colors were not saved: " + file + " could not be read when the graph was opened (" +
               run.colours_read.reason() + "), and saving would replace the colours it holds.";
    return std::nullopt;
}
}  // namespace

// Whether the board shows colours the Palette does not hold: painted in
// the editor and not committed. Entry 255, the editor's preview, is no
// colour of the picture.
bool shows_uncommitted_colours(const Run& run) {
    const std::optional<std::array<uint8_t, 768>> shown = run.board.shown_palette();
    if (!shown) return false;
    const PaletteBytes held = palette_to_bytes(run.palette);
    constexpr auto picture_bytes = static_cast<std::ptrdiff_t>(3) * colour_preview;
    return !std::equal(held.begin(), held.begin() + picture_bytes, shown->begin());
}

// The question's answer; the note under it when the picture shows colours
// that are not saved. At the end of the run, where the picture is still
// seen, it shows what Y saves until an Esc (or a closed window) puts the
// board back to text mode; when B leaves the graph the picture stays, for
// the graph gone back to.
void ask_to_save_colours(Run& run, ColourQuestion when) {
    Console& console = run.console;
    const bool leaving_the_run = when == ColourQuestion::closing;
    console.print_at(20, 12, "Do you wish to save the graph colors? (Y/N)");
    if (leaving_the_run ? run.colours_uncommitted : shows_uncommitted_colours(run)) {
        int row = 14;
        for (const std::string& line :
             wrap_text("Colours painted in the editor and not committed are not saved; K in the editor commits them.",
                       message_width + 1 - 20))
            console.print_at(20, row++, line);
    }
    do {
        run.last_key = key_none;
        // Nobody can answer any more: the colours are not saved.
        if (!wait_for_code(console, run.last_key)) run.last_key = 'n';
        if (leaving_the_run && run.last_key == key_escape && run.board.visible())
            (void)run.board.set_videomode(text_mode, text_style);
    } while (run.last_key != 'y' && run.last_key != 'n' && run.last_key != 'Y' && run.last_key != 'N');
    if (interrupt_signal() != 0) {
        run.undone_by_signal = "The colours were not saved.";
        return;
    }
    console.clear_screen();
    if (run.last_key != 'y' && run.last_key != 'Y') return;
    if (std::optional<std::string> refusal = colours_save_refusal(run)) {
        report_problem(run, *refusal);
        return;
    }
    if (save_palette_file(run.graph_name, run.palette, problem_reporter(run))) console.clear_screen();
}

namespace {

// A zoomed picture renders in a moment: where someone can see the board
// and types the keys as they look, it stays there until a key says it was
// seen, and only then is the board put back to text mode for the name.
// Keys that come in advance (a pipe) go straight on to the name.
void show_zoomed_picture(Run& run) {
    if (run.zoom_files_failed || interrupt_signal() != 0 || !run.board.visible() || !run.console.typed_by_a_person())
        return;
    const int stored = rows_counted(run.format == RecordFormat::deep ? run.deep.rows_done : run.params.rows_done);
    const std::string state = stored == raster_rows ? std::string("Zoomed graph ready")
                              : stored == 1         ? std::string("Zoom stopped after 1 row")
                                                    : text_format("Zoom stopped after %d rows", stored);
    show_message(run, state + ": press any key to name it.");
    show_help_lines(run.console, {state + ":  any key  go on to name it"});
    run.board.set_caption(state + ": press any key to name it");
    uint8_t code = key_none;
    (void)wait_for_code(run.console, code);  // an ended keyboard or a closed window goes on at once
    run.board.set_caption(run.graph_name);
}

// The command loop's keys, and the mouse where the board has one.
void show_command_help(Run& run) {
    show_help_lines(run.console, {"Over the picture:  P  palette editor    L  zoom box    C  colour cycling",
                                  "                   B  back to the graph it was zoomed from    Esc  end the run",
                                  run.board.has_pointer()
                                      ? "Mouse: click the picture to open the zoom box there; the title shows the point"
                                      : ""});
}

// The palette editor for P or p in last_key, colour cycling for C or c;
// returns whether one of them ran (last_key is then no key).
bool run_colour_mode(Run& run) {
    const uint8_t key = run.last_key;
    if (key == 'P' || key == 'p') {
        if (!palette_editor(run.board, run.console, run.editor, run.palette, run.board_config, run.editor_used)) {
            // No board memory for the pixels under the panel.
            (void)run.board.set_videomode(text_mode, text_style);
            clear_help_lines(run.console);
            run.console.print("memory allocation failed");
            throw ProgramExit{255, {}};
        }
    } else if (key == 'C' || key == 'c') {
        // Colours kept from the cycling are offered for saving, as a commit is.
        if (cycle_colours(run.board, run.console, run.palette, run.cycle, *run.cycle_clock)) run.colours_cycled = true;
    } else {
        return false;
    }
    run.last_key = key_none;
    return true;
}

// A left click on the picture among the pointer events that arrived; the
// events before it mean nothing here, those after it stay for the zoom box.
std::optional<PointerEvent> take_picture_click(Board& board) {
    PointerEvent event;
    while (board.take_pointer_event(event))
        if (event.kind == PointerEvent::Kind::left_press && event.on_picture) return event;
    return std::nullopt;
}

// Shows what the pointer is over while the window is open, and nothing once
// the run is over (the board may outlive it).
struct PointerReadoutInstalled {
    explicit PointerReadoutInstalled(Run& run) : board(run.board) {
        board.set_pointer_readout([&run](int16_t x, int16_t y) {
            return run.format == RecordFormat::deep ? deep_pointer_readout(run.deep, x, y)
                                                    : pointer_readout(run.params, x, y);
        });
    }
    ~PointerReadoutInstalled() { board.set_pointer_readout(nullptr); }
    PointerReadoutInstalled(const PointerReadoutInstalled&) = delete;
    PointerReadoutInstalled& operator=(const PointerReadoutInstalled&) = delete;
    Board& board;
};
}  // namespace

std::string pointer_readout(const GraphParams& params, int16_t x, int16_t y) {
    const PlanePoint point = pixel_point(params, x, y);
    return "Real " + coordinate_text(point.re) + "  Imag " + coordinate_text(point.im);
}

char mode_letter_from(const std::vector<std::string>& args) {
    if (args.empty()) return 'f';
    return args[0].empty() ? '\0' : args[0][0];
}

namespace {
// The zoom box over the picture, from a key or a click (drag: the click's
// button may still be held). True when the command loop ends: a zoom was
// committed and the run does not go on with it, or the run is stopped.
bool run_zoom_box(Run& run, PointerDrag drag) {
    zoom_loop(
        run.board, run.console, run.zoom, run.last_key, [&run] { commit_zoom(run.zoom.box, zoom_commit_of(run)); },
        drag);
    if (run.zoom_committed) show_zoomed_picture(run);
    run.last_key = key_none;
    if (interrupt_signal() != 0) return true;
    // Someone at the terminal goes on from the zoomed graph; prepared input ends with it.
    if (run.zoom_committed && run.console.interactive()) return !go_on_after_zoom(run) || interrupt_signal() != 0;
    return run.zoom_committed;
}
}  // namespace

void command_loop(Run& run) {
    Console& console = run.console;
    Board& board = run.board;
    // Each time the loop takes over: clicks made before (during the render,
    // in the editor) are not for it, and its keys are shown.
    auto take_over = [&] {
        board.forget_pointer_events();
        show_command_help(run);
    };
    take_over();
    for (;;) {
        Poll poll = Poll::idle;
        PointerDrag drag;
        bool open_zoom = false;
        if (std::optional<PointerEvent> click = take_picture_click(board)) {
            // As L does, with the box centred on the clicked pixel; the
            // button may still be down, so a drag can follow at once.
            centre_box_on(run.zoom.box, click->x, click->y);
            drag = PointerDrag{true, click->x, click->y};
            open_zoom = true;
        } else {
            uint8_t code = key_none;
            poll = poll_key(console, code);
            if (poll == Poll::key) run.last_key = code;
            if (poll == Poll::ended) run.last_key = key_escape;  // no key can come: end as on Esc
            open_zoom = run.last_key == 'L' || run.last_key == 'l';
        }
        if (open_zoom) {
            if (run_zoom_box(run, drag)) return;
            take_over();
            continue;
        }
        if (run_colour_mode(run)) {
            if (interrupt_signal() != 0) return;
            take_over();
            continue;
        }
        if (run.last_key == 'B' || run.last_key == 'b') {
            go_back_to_parent(run);
            run.last_key = key_none;
            if (interrupt_signal() != 0) return;
            take_over();
            continue;
        }
        if (run.last_key == key_escape || run.zoom_committed || interrupt_signal() != 0) return;
        if (poll != Poll::key) console.wait_for_key(idle_wait_milliseconds);
    }
}

bool asks_to_save_colours(const Run& run) {
    // A zoom that stored nothing leaves the graph shown as the run's graph:
    // its colours may still be saved.
    return !(run.zoom_committed && !run.zoom_files_failed) && (run.editor_used || run.colours_cycled);
}

void closing_dialogue(Run& run) {
    if (run.zoom_committed && !run.zoom_files_failed) name_zoomed_graph(run);
    else if (asks_to_save_colours(run)) ask_to_save_colours(run, ColourQuestion::closing);
}

namespace {
// Ends a run whose memory ran out: text mode, the empty files of this run
// removed, one line to say it. Nothing here asks for memory.
int end_for_lack_of_memory(Run& run) {
    (void)run.board.set_videomode(text_mode, text_style);
    remove_empty_files(run);
    run.console.put_cursor(1, console_rows);
    run.console.print("\nmemory ran out\n");
    return 255;
}
}  // namespace

namespace {
// Loads the Palette's colours onto the board, for the picture to show what
// a save would keep.
void show_saved_colours(Run& run) {
    for (int entry = 0; entry < colour_preview; ++entry)
        load_entry(run.board, entry, run.palette[static_cast<size_t>(entry)]);
    run.board.pump();
}

// "Stopped by signal N" and what the signal left undone (said_after, its
// punctuation first), on the cleared screen. Returns the exit status.
int stopped_by_signal(Run& run, int signal_number, const std::string& said_after) {
    (void)run.board.set_videomode(text_mode, text_style);
    run.console.clear_screen();
    run.console.print_at(1, 1, text_format("Stopped by signal %d%s", signal_number, said_after.c_str()));
    run.console.put_cursor(1, 2);
    return 128 + signal_number;
}

// The end of a run after the command loop: text mode, the closing dialogue
// and the summary. Colours painted and not committed are taken off the
// picture while the question whether to save the colours stands, where
// the picture is seen, so that it shows what Y saves. Returns the status.
int end_run(Run& run) {
    const bool ask = interrupt_signal() == 0 && asks_to_save_colours(run);
    run.colours_uncommitted = ask && shows_uncommitted_colours(run);
    const bool asked_over_the_picture = run.colours_uncommitted && run.board.visible();
    if (asked_over_the_picture) show_saved_colours(run);
    else run.board.set_videomode(text_mode, text_style);
    run.console.clear_screen();
    if (int signal_number = interrupt_signal()) {
        const bool colours_changed = run.editor_used || run.colours_cycled;
        // A zoom named in the sitting may have been cut short too.
        if (!run.undone_by_signal.empty()) return stopped_by_signal(run, signal_number, ". " + run.undone_by_signal);
        return stopped_by_signal(run, signal_number,
                                 colours_changed ? "; the graph is stored, the colour changes were not saved."
                                                 : "; the graph is stored.");
    }
    closing_dialogue(run);
    if (asked_over_the_picture) (void)run.board.set_videomode(text_mode, text_style);
    if (int signal_number = interrupt_signal())
        return stopped_by_signal(run, signal_number, ". " + run.undone_by_signal);
    show_summary(run);
    return run.problem_reported ? 1 : 0;
}
}  // namespace

int run_program(Run& run, const std::vector<std::string>& args) {
    PointerReadoutInstalled readout(run);
    init_defaults(run);
    // Once the run is over nothing writes its graphs any more: their locks go
    // (as they would with the process), however the run ends.
    struct LocksLetGo {
        Run& run;
        ~LocksLetGo() {
            run.graph_lock.release();
            run.work_lock.release();
        }
    } locks_let_go{run};
    run.mode_letter = mode_letter_from(args);
    run.requested_graph_name = args.size() >= 2 ? args[1] : std::string();
    try {
        // What programs that died here left half done is put right before any graph is opened.
        for (std::string& told : recover_directory()) run.remarks.push_back(std::move(told));
        start_graph(run);
        if (interrupt_signal() == 0) command_loop(run);
        return end_run(run);
    } catch (const ProgramExit& exit) {
        // The board is back in text mode already: whoever ended the run saw to it.
        if (int signal_number = interrupt_signal()) {
            run.console.put_cursor(1, console_rows);
            run.console.print(text_format("\nStopped by signal %d: the graph was not started, nothing was stored.\n",
                                          signal_number));
            return 128 + signal_number;
        }
        if (!exit.farewell.empty()) {
            run.console.put_cursor(1, console_rows);
            run.console.print("\n");
            for (const std::string& line : wrap_text(exit.farewell)) run.console.print(line + "\n");
        }
        return exit.status;
    } catch (const std::bad_alloc&) {
        return end_for_lack_of_memory(run);
    }
}

}  // namespace orv
