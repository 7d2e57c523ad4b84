#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/deep_graph.h"
#include "board/board.h"
#include "render/scan.h"
#include "storage/graph_names.h"
#include "storage/graph_notes.h"
#include "storage/graph_opening.h"
#include "storage/graph_store.h"

namespace orv {

namespace {
constexpr int prompt_column = 25, prompt_row = 24;
const char* const name_prompt = "Enter Graph Name ";
// A refusal of one line stands below the name prompt, on row 25; a longer
// one on the rows just above the prompt, ending on this row, so the prompt
// stays where it is and the refusal reads from top to bottom.
constexpr int refusal_rows_end = prompt_row - 1;
// Where a stored graph's screen says how much of it is stored: below the list.
constexpr int stored_line_row = 14;

// Asks for the name again on a cleaned prompt line.
void prompt_again(Run& run) {
    std::string prompt = name_prompt;
    run.console.print_at(prompt_column, prompt_row,
                         prompt + std::string(console_columns + 1 - prompt_column - prompt.size(), ' '));
    run.console.put_cursor(prompt_column + static_cast<int>(prompt.size()), prompt_row);
}

// Shows why a typed name was refused, clearing the rows the one before used.
void show_refusal(Run& run, const std::string& refusal, std::vector<int>& rows_used) {
    const std::string blank(message_width, ' ');
    for (int row : rows_used) run.console.print_at(1, row, blank);
    rows_used.clear();
    const int lines = static_cast<int>(wrap_text(refusal).size());
    const int first_row = lines <= 1 ? console_rows : std::max(1, refusal_rows_end - lines + 1);
    const int used = print_wrapped(run.console, refusal, first_row);
    for (int row = first_row; row < first_row + used; ++row) rows_used.push_back(row);
}

}  // namespace

std::string refusal_message(const std::string& name, const GraphOpening& opening, bool ask_again) {
    const std::string then = ask_again ? " Choose another name." : "";
    const std::string because = opening.file + ": " + opening.reason.reason() + "." + then;
    const std::string prm = graph_file_name(name, extension_parameters);
    const std::string grf = graph_file_name(name, extension_raster);
    switch (opening.refusal) {
    case Refusal::in_use: return name + " is open in another Orvantis" + (ask_again ? "; choose another name." : ".");
    case Refusal::cannot_create: return "Cannot create " + because;
    case Refusal::cannot_open: return "Cannot open " + because;
    case Refusal::cannot_read: return "Cannot read " + because;
    case Refusal::irregular_file: return "Cannot use " + because;
    case Refusal::missing_record:
        return "The record of graph " + name + " is missing (there is " + grf + " but no " + prm +
               "); its rows are left as they are." + then;
    case Refusal::damaged_record:
        return text_format("The record of graph %s is damaged: %s is too short (%zu of 28 bytes) beside the rows of "
                           "%s; both are left as they are.",
                           name.c_str(), prm.c_str(), opening.record_length, grf.c_str()) +
               then;
    case Refusal::two_records:
        return "Graph " + name + " has two records, " + prm + " and " + graph_file_name(name, extension_deep) +
               ", so which one its rows belong to is not known; all are left as they are." + then;
    case Refusal::damaged_deep_record:
        return "The record of graph " + name + ", " + opening.file + ", cannot be used: " + opening.reason.reason() +
               "; it is left as it is." + then;
    case Refusal::none: break;
    }
    return "Cannot use " + name + "." + then;
}

namespace {

// The name prompt over the list of graphs, and the refusals under it.
struct NamePrompt {
    explicit NamePrompt(Run& run_in) : run(run_in) {}
    Run& run;
    bool shown = false;
    std::vector<int> refusal_rows;

    void show() {
        run.console.clear_screen();
        list_graphs(run);
        show_start_notes(run);
        run.console.print_at(prompt_column, prompt_row, name_prompt);
        shown = true;
        refusal_rows.clear();
    }
    void refuse(const std::string& refusal) {
        if (!shown) show();
        show_refusal(run, refusal, refusal_rows);
        prompt_again(run);
    }
};

// Reads the name typed at the prompt. A key pressed before any text means
// nothing, apart from Esc, which says that no graph is wanted (key).
ReadStatus read_graph_name(Console& console, std::string& name) {
    for (;;) {
        const ReadStatus status = console.read_word(name);
        if (status != ReadStatus::key) return status;
        if (take_waiting_key(console) == key_escape) return ReadStatus::key;
    }
}

// Ends the program at the name prompt, where nothing has been made.
[[noreturn]] void end_without_graph() { throw ProgramExit{0, "No graph was opened; nothing was made."}; }

// Asks for a graph name until one opens. A name given on the command line
// is tried first, without the browser; when it cannot be used, the browser
// and the prompt come up with the reason.
GraphOpening choose_graph(Run& run) {
    NamePrompt prompt(run);
    std::string name = run.requested_graph_name;
    if (name.empty()) prompt.show();
    for (;; name.clear()) {
        if (name.empty()) {
            const ReadStatus read = read_graph_name(run.console, name);
            if (read == ReadStatus::ended) end_for_lack_of_input(run);
            if (read == ReadStatus::key) end_without_graph();
        }
        if (std::optional<std::string> problem = graph_name_problem(name)) {
            prompt.refuse(*problem);
            continue;
        }
        run.graph_name = name;
        GraphOpening opening = open_graph(name, run.graph_lock, run.files, deep_record_problem);
        if (opening.state != GraphState::refused) return opening;
        prompt.refuse(refusal_message(name, opening, true));
    }
}

// Draws the rows taken from the raster, from the bottom up, and moves the
// view's start row and c_im on past them.
void draw_stored_rows(Run& run, const GraphOpening& opening) {
    draw_raster_rows(run.board, opening.rows.data(), opening.rows_taken());
    for (int taken = 0; taken < opening.rows_taken(); ++taken) {
        --run.view.start_row;
        run.view.c_im = extended_add(run.view.c_im, run.view.step);
    }
}

// What the user should know of the rows shown: a graph that cannot be
// written shows only what is stored; rows the record counts and the raster
// lacks are computed again (a record written before the first row counts none).
void report_stored_rows(Run& run, const GraphOpening& opening) {
    const int taken = opening.rows_taken(), counted = opening.rows_counted;
    if (opening.state == GraphState::read_only) {
        if (taken < raster_rows)
            report_problem(run, text_format("Graph %s cannot be written (%s: %s); only its %d stored rows are shown.",
                                            run.graph_name.c_str(), opening.file.c_str(),
                                            opening.reason.reason().c_str(), taken));
    } else if (taken < counted && taken == 0) {
        report_notice(run, text_format("%s holds no rows, but its record counts %d; they are computed again.",
                                       run.files.grf_stream.name().c_str(), counted));
    } else if (taken < counted) {
        report_notice(run, text_format("%s holds %d whole rows, fewer than the %d its record counts; the rest is "
                                       "computed again.",
                                       run.files.grf_stream.name().c_str(), taken, counted));
    }
}

// A new graph's notes, written before its first row: the test its rows are
// made with. Notes that cannot be written are said; the graph is made
// without them.
void write_new_graph_notes(Run& run) {
    run.notes = GraphNotes{};
    run.notes.set_escape_test(noted_test(run.letter_test()));
    if (Result written = write_graph_notes(run.graph_name, run.notes); !written)
        report_problem(run, "Could not write " + notes_file_name(run.graph_name) + ": " + written.reason() +
                                "; the graph will not know its escape test.");
}

// Renders the rows a graph still lacks. A new graph whose first record
// cannot be stored holds nothing: its files go, the name stays free and
// the program ends.
void render_rest(Run& run, bool new_graph) {
    // The record on disk describes the graph at every moment of the
    // render: first as it stands, then after every stored row.
    run.params.rows_done = rows_done_for(rows_below(run.view.start_row));
    // From its first record on, a graph holds something and its files
    // stay whatever happens.
    run.created_files.clear();
    const bool started = run.format == RecordFormat::deep ? render_deep_rest(run, new_graph)
                                                          : render_missing_rows(scan_request(run));
    if (started || !new_graph) return;
    (void)run.board.set_videomode(text_mode, text_style);
    discard_new_graph(run.graph_lock, run.files);
    throw ProgramExit{1, "Graph " + run.graph_name +
                             " was not started: its record could not be stored, so nothing was kept and the name "
                             "is still free."};
}
}  // namespace

void draw_raster_rows(Board& board, const uint8_t* rows, int count) {
    int16_t screen_row = bottom_row;
    for (int taken = 0; taken < count; ++taken, rows += row_bytes, --screen_row) {
        for (int16_t x = 0; x < raster_columns; ++x) {
            board.board_set_color(rows[x]);
            board.board_draw_point(x, screen_row);
        }
    }
}

void end_for_lack_of_input(Run& run) {
    // Back to text mode whatever the board says: the run ends either way.
    (void)run.board.set_videomode(text_mode, text_style);
    remove_empty_files(run);
    throw ProgramExit{1, "The input ended before the graph could start."};
}

void remove_empty_files(Run& run) {
    // The files hold nothing this run wrote: closing them cannot lose anything.
    (void)run.files.prm_stream.close();
    (void)run.files.grf_stream.close();
    remove_unused_files(run.created_files);
    run.created_files.clear();
}

void board_startup(Run& run, const char* message) {
    Board& board = run.board;
    if (board.set_videomode(graphics_mode, graphics_style) == 0) {
        run.console.print(message);
        throw ProgramExit{255, {}};
    }
    board.board_get_config(run.board_config);
    board.set_caption(run.graph_name);
    if (board.board_is_implemented(command_draw_line) != 0) return;
    const int16_t install_result = board.install_primitives();
    if (install_result < 0) {
        (void)board.set_videomode(text_mode, text_style);
        run.console.print(text_format("install_primitives failed -- error %d", install_result));
        throw ProgramExit{255, {}};
    }
}

std::string stored_rows_line(const std::string& name, const GraphOpening& opening) {
    const int taken = opening.rows_taken();
    if (taken == raster_rows) return name + ": complete, all 480 rows are stored.";
    if (opening.state == GraphState::read_only)
        return text_format("%s: %d of 480 rows stored; it cannot be written, so only they are shown.", name.c_str(),
                           taken);
    if (taken == 0) return name + ": no rows stored yet; all 480 are computed now.";
    return text_format("%s: %d of 480 rows stored; the other %d are computed now.", name.c_str(), taken,
                       raster_rows - taken);
}

void take_graph_notes(Run& run, const GraphOpening& opening) {
    run.notes = opening.has_notes ? opening.notes : GraphNotes{};
    const std::string file = notes_file_name(run.graph_name);
    if (!opening.notes_problem) {
        report_notice(run, "Cannot use " + file + ": " + opening.notes_problem.reason() +
                               "; the graph is taken without its notes.");
        return;
    }
    // A deep graph's record keeps its test itself (resume_deep_view speaks of it).
    if (opening.format == RecordFormat::deep) return;
    const std::optional<std::string> word = run.notes.value(notes_key_escape_test);
    const std::optional<NotedTest> noted = run.notes.escape_test();
    if (word && !noted)
        report_notice(run, file + ": the escape test \"" + printable_name(*word).substr(0, 20) +
                               "\" is neither sum nor square; the mode letter decides.");
    if (noted && escape_test_of(*noted) != run.letter_test())
        report_notice(run,
                      run.graph_name + " was made with the " + noted_test_word(*noted) + " test; it goes on with it.");
}

void show_stored_graph(Run& run, const GraphOpening& opening) {
    run.params = opening.params;
    take_graph_notes(run, opening);
    run.colours_read = load_palette(run.board, run.graph_name, run.palette, notice_reporter(run));
    if (opening.format == RecordFormat::deep) {
        resume_deep_view(run, opening);
    } else {
        run.format = RecordFormat::standard;
        run.view.scaling = multiplier_for_limit(run.params.max_iter);
        set_view_geometry(run.view, run.params);
    }
    run.view.start_row = first_row;
    draw_stored_rows(run, opening);
    report_stored_rows(run, opening);
    // Nothing more is computed for a graph that is complete or cannot be written.
    if (opening.state != GraphState::resumable) run.view.start_row = -1;
}

void resume_graph(Run& run, const GraphOpening& opening) {
    board_startup(run, "set_videomode failed -- TIGA not available");
    show_stored_graph(run, opening);
}

void finish_graph_start(Run& run, bool new_graph) {
    if (run.view.start_row >= 0) render_rest(run, new_graph);
    if (Result closed = close_graph_files(run.files); !closed)
        report_problem(run, "Could not close " + closed.reason() + ".");
    run.created_files.clear();
}

Result write_access_of(const GraphOpening& opening) {
    return opening.state == GraphState::read_only ? opening.reason.with_context(opening.file + ": ") : Result();
}

void start_graph(Run& run) {
    const GraphOpening opening = choose_graph(run);
    const bool new_graph = opening.state == GraphState::new_graph;
    run.graph_write_access = write_access_of(opening);
    if (!run.graph_lock.stand_in().empty()) report_notice(run, lock_stand_in_notice(run.graph_lock));
    if (new_graph) {
        run.created_files = opening.created_files;
        run.console.clear_screen();
        enter_parameters(run);
        board_startup(run, "Set_videomode failed -- graphics card error");
        run.view.start_row = first_row;
        run.colours_read = load_palette(run.board, run.graph_name, run.palette, notice_reporter(run));
        write_new_graph_notes(run);
    } else {
        show_start_notes(run);
        print_wrapped(run.console, stored_rows_line(run.graph_name, opening), stored_line_row);
        resume_graph(run, opening);
    }
    finish_graph_start(run, new_graph);
}

}  // namespace orv
