#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "board/board.h"
#include "render/scan.h"
#include "storage/graph_lock.h"
#include "storage/graph_moves.h"
#include "storage/graph_names.h"
#include "storage/graph_store.h"
#include "storage/stored_graph.h"

namespace orv {

namespace {
constexpr int prompt_column = 25, prompt_row = 24;
const char* const name_prompt = "Enter Graph Name ";
// A refusal of one line stands below the name prompt, on row 25; a longer
// one on the rows just above the prompt, ending on this row, so the prompt
// stays where it is and the refusal reads from top to bottom.
constexpr int refusal_rows_end = prompt_row - 1;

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

bool is_empty_regular_file(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// What stands under the name of a raster file: nothing, a regular file of
// some size, or something else (reason says what).
struct RasterOnDisk {
    bool exists = false;
    long size = 0;
    std::string irregular;
};
RasterOnDisk raster_on_disk(const std::string& name) {
    RasterOnDisk raster;
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return raster;
    raster.exists = true;
    if (!S_ISREG(status.st_mode)) raster.irregular = irregular_file_reason(name);
    raster.size = static_cast<long>(status.st_size);
    return raster;
}

enum class Opened { stored, new_graph, ask_again };

// Opens the graph of the typed name, holding the lock on its record from
// the first moment, before anything is read or written: a stored graph
// when the record file holds a whole record; a new graph, its two files
// empty and open, when there is no graph (no record, or a record cut short,
// and no rows). When the name cannot be used, refusal says why and
// everything is as it was before the name was typed.
Opened open_graph(Run& run, std::string& refusal) {
    const std::string& name = run.graph_name;
    const std::string prm = graph_file_name(name, extension_parameters);
    const std::string grf = graph_file_name(name, extension_raster);
    GraphLock& lock = run.graph_lock;
    const GraphLock::Attempt attempt = lock.acquire(prm, true);
    switch (attempt.outcome) {
    case GraphLock::Outcome::held: break;
    case GraphLock::Outcome::in_use:
        refusal = name + " is open in another Orvantis; choose another name.";
        return Opened::ask_again;
    case GraphLock::Outcome::missing:
    case GraphLock::Outcome::refused:
        refusal = (name_exists(prm) ? "Cannot open " : "Cannot create ") + prm + ": " + attempt.reason.reason() +
                  ". Choose another name.";
        return Opened::ask_again;
    }
    BinaryFile& prm_stream = run.files.prm_stream;
    auto refuse = [&](const std::string& why) {
        (void)prm_stream.close();  // only read: nothing to lose
        if (lock.created()) (void)lock.remove_and_release();
        else lock.release();
        refusal = why;
        return Opened::ask_again;
    };

    const RasterOnDisk raster = raster_on_disk(grf);
    if (!raster.irregular.empty())
        return refuse("Cannot use " + grf + ": " + raster.irregular + ". Choose another name.");
    if (Result opened = lock.open_stream(prm_stream); !opened)
        return refuse("Cannot open " + prm + ": " + opened.reason() + ".");
    uint8_t bytes[record_size];
    size_t got = 0;
    if (Result read = prm_stream.read(bytes, sizeof bytes, got); !read)
        return refuse("Cannot read " + prm + ": " + read.reason() + ". Choose another name.");
    if (check_record(bytes, got)) {
        run.params = decode_record(bytes);
        return Opened::stored;
    }
    // No whole record. Beside rows, the rows are kept for whoever can
    // repair the record: the name is not used.
    if (raster.size > 0) {
        if (got == 0 && lock.created())
            return refuse("The record of graph " + name + " is missing (there is " + grf + " but no " + prm +
                          "); its rows are left as they are. Choose another name.");
        return refuse(text_format("The record of graph %s is damaged: %s is too short (%zu of 28 bytes) beside "
                                  "the rows of %s; both are left as they are. Choose another name.",
                                  name.c_str(), prm.c_str(), got, grf.c_str()));
    }
    // No graph at all: a new one, unless the name is the work files'.
    if (name == work_graph_name) return refuse("The name last is kept for the zoom's work files; choose another name.");
    if (!lock.writable()) return refuse("Cannot create " + prm + ": " + lock.write_access().reason() + ".");
    if (Result emptied = prm_stream.truncate(0); !emptied)
        return refuse("Cannot create " + prm + ": " + emptied.reason() + ".");
    const bool raster_created = !raster.exists;
    if (Result made = run.files.grf_stream.open(grf, "wb"); !made)
        return refuse("Cannot create " + grf + ": " + made.reason() + ".");
    run.created_files.push_back(prm);
    if (raster_created || raster.size == 0) run.created_files.push_back(grf);
    return Opened::new_graph;
}

// Removes the files of a new graph that holds nothing (its first record
// could not be stored): the name is free again.
void remove_new_graph_files(Run& run) {
    (void)run.files.prm_stream.close();
    (void)run.files.grf_stream.close();
    // Files that cannot be removed stay empty, which is no graph either.
    (void)std::remove(graph_file_name(run.graph_name, extension_raster).c_str());
    (void)run.graph_lock.remove_and_release();
    run.created_files.clear();
}
}  // namespace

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
    for (const std::string& name : run.created_files)
        if (is_empty_regular_file(name)) (void)std::remove(name.c_str());  // should it stay, it is still empty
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

void resume_graph(Run& run) {
    board_startup(run, "set_videomode failed -- TIGA not available");
    load_palette(run.board, run.graph_name, run.palette, notice_reporter(run));
    run.view.scaling = multiplier_for_limit(run.params.max_iter);
    set_view_geometry(run.view, run.params);
    run.view.start_row = first_row;

    const std::string file_name = graph_file_name(run.graph_name, extension_raster);
    BinaryFile& raster = run.files.grf_stream;
    Result writing = run.graph_lock.write_access();
    if (writing) writing = raster.open(file_name, "rb+");
    if (!writing && run.graph_lock.writable() && writing.error_number() == ENOENT)
        writing = raster.open(file_name, "wb+");
    const bool writable = writing.ok();
    const std::string reason = writing.reason();
    // Read-only, the stored rows can still be shown; when even that fails
    // the raster counts as empty.
    if (!writable) (void)raster.open(file_name, "rb");

    // Redrawn: the rows the record counts (rows_done - 1, at least one), as
    // far as the raster holds whole rows; a row cut short counts as missing.
    // Only rows the record counts and the raster lacks are worth a message:
    // a record written before the first row (rows_done 0) counts none.
    long raster_size = 0;
    if (raster.is_open()) (void)raster.size(raster_size);  // unknown: no rows
    int counted = rows_counted(run.params.rows_done);
    int available = rows_to_take(run.params.rows_done, raster_size > 0 ? static_cast<size_t>(raster_size) : 0);
    int stored = 0;
    RowBuffer& row_buffer = run.files.row_buffer;
    size_t got = 0;
    while (stored < available && raster.read(row_buffer.data(), row_bytes, got) && got == row_bytes) {
        for (int16_t x = 0; x < raster_columns; ++x) {
            run.board.board_set_color(row_buffer[static_cast<size_t>(x)]);
            run.board.board_draw_point(x, run.view.start_row);
        }
        --run.view.start_row;
        run.view.c_im = extended_add(run.view.c_im, run.view.step);
        ++stored;
    }
    bool complete = stored == raster_rows;
    if (!writable) {
        (void)raster.close();     // only read
        run.view.start_row = -1;  // nothing could be stored, so nothing is computed
        if (!complete)
            report_problem(run, text_format("Graph %s cannot be written (%s); only its %d stored rows are shown.",
                                            run.graph_name.c_str(), reason.c_str(), stored));
    } else if (stored < counted && stored == 0) {
        report_notice(run, text_format("%s holds no rows, but its record counts %d; they are computed again.",
                                       file_name.c_str(), counted));
    } else if (stored < counted) {
        report_notice(run, text_format("%s holds %d whole rows, fewer than the %d its record counts; the rest is "
                                       "computed again.",
                                       file_name.c_str(), stored, counted));
    }
    if (run.view.start_row < 0) (void)run.files.prm_stream.close();  // only read
}

void start_graph(Run& run) {
    Console& console = run.console;
    // A name given on the command line is tried without the browser; when
    // it cannot be used, the browser and the prompt come up with the reason.
    std::string name = run.requested_graph_name;
    bool browser_shown = false;
    std::vector<int> refusal_rows;
    auto show_browser = [&] {
        console.clear_screen();
        list_graphs(run);
        show_start_notes(run);
        console.print_at(prompt_column, prompt_row, name_prompt);
        browser_shown = true;
        refusal_rows.clear();
    };
    if (name.empty()) show_browser();
    bool stored = false;
    for (;;) {
        if (name.empty() && read_word_ignoring_keys(console, name) == ReadStatus::ended) end_for_lack_of_input(run);
        std::string refusal;
        if (auto problem = graph_name_problem(name)) {
            refusal = *problem;
        } else {
            run.graph_name = name;
            Opened opened = open_graph(run, refusal);
            if (opened == Opened::stored) {
                stored = true;
                break;
            }
            if (opened == Opened::new_graph) break;
        }
        if (!browser_shown) show_browser();
        show_refusal(run, refusal, refusal_rows);
        prompt_again(run);
        name.clear();
    }

    if (stored) {
        show_start_notes(run);
        resume_graph(run);
    } else {
        console.clear_screen();
        enter_parameters(run);
        board_startup(run, "Set_videomode failed -- graphics card error");
        run.view.start_row = first_row;
        load_palette(run.board, run.graph_name, run.palette, notice_reporter(run));
    }

    if (run.view.start_row >= 0) {
        // The record on disk describes the graph at every moment of the
        // render: first as it stands, then after every stored row.
        run.params.rows_done = rows_done_for(rows_below(run.view.start_row));
        BinaryFile& raster = run.files.grf_stream;
        long resume_at = -1;
        Result ready = raster.tell(resume_at);
        if (ready) ready = raster.truncate(resume_at);
        if (ready) ready = raster.seek(resume_at);
        // From its first record on, a graph holds something and its files
        // stay whatever happens; a first record that fails is undone below.
        run.created_files.clear();
        if (!ready) {
            report_problem(run, "Cannot continue " + raster.name() + ": " + ready.reason() + ".");
        } else if (!render_missing_rows(scan_request(run)) && !stored) {
            // A new graph whose first record could not be stored holds
            // nothing: its files go and the name stays free.
            (void)run.board.set_videomode(text_mode, text_style);
            remove_new_graph_files(run);
            throw ProgramExit{1, "Graph " + run.graph_name +
                                     " was not started: its record could not be stored, so nothing was kept and "
                                     "the name is still free."};
        }
    }
    if (Result closed = close_graph_files(run.files); !closed)
        report_problem(run, "Could not close " + closed.reason() + ".");
    run.created_files.clear();
}

}  // namespace orv
