#include <cerrno>
#include <cstdio>
#include <algorithm>

#include "app/app.h"
#include "board/board.h"
#include "render/scan.h"
#include "storage/graph_names.h"
#include "storage/graph_store.h"
#include "storage/stored_graph.h"

namespace orv {

namespace {
constexpr int prompt_column = 25, prompt_row = 24;
const char* const name_prompt = "Enter Graph Name ";

// Asks for the name again on a cleaned prompt line.
void prompt_again(Run& run) {
    std::string prompt = name_prompt;
    run.console.print_at(prompt_column, prompt_row,
                         prompt + std::string(console_columns + 1 - prompt_column - prompt.size(), ' '));
    run.console.put_cursor(prompt_column + static_cast<int>(prompt.size()), prompt_row);
}

bool file_is_empty_or_missing(const std::string& name) {
    BinaryFile file;
    if (!file.open(name, "rb")) return errno == ENOENT;
    return file.size() == 0;
}

enum class Opened { stored, new_graph, ask_again };

// Opens the parameter file of the typed name: a stored graph when it opens
// for reading and writing and holds a sound record; a new graph when there
// is none (or only empty files a run left behind before storing anything).
// When the name cannot be used, refusal says why.
Opened open_parameter_file(Run& run, std::string& refusal) {
    const std::string file_name = graph_file_name(run.graph_name, extension_parameters);
    BinaryFile& prm_stream = run.files.prm_stream;
    if (!prm_stream.open(file_name, "rb+")) {
        if (errno == ENOENT) return Opened::new_graph;
        refusal = "Cannot open " + file_name + " for writing: " + prm_stream.error() + ". Choose another name.";
        return Opened::ask_again;
    }
    uint8_t bytes[record_size];
    size_t got = prm_stream.read(bytes, sizeof bytes);
    if (got == 0 && file_is_empty_or_missing(graph_file_name(run.graph_name, extension_raster))) {
        (void)prm_stream.close();  // only read: nothing to lose
        return Opened::new_graph;
    }
    if (!record_problem(bytes, got)) {
        run.params = decode_record(bytes);
        return Opened::stored;
    }
    (void)prm_stream.close();
    refusal = "The record of graph " + run.graph_name +
              " is damaged; its files are left as they are. Choose another name.";
    return Opened::ask_again;
}

// Creates the files of a new graph, empty; when it cannot, refusal says why.
bool create_graph_files(Run& run, std::string& refusal) {
    for (const char* extension : {extension_parameters, extension_raster}) {
        const std::string file_name = graph_file_name(run.graph_name, extension);
        BinaryFile& stream = extension == extension_parameters ? run.files.prm_stream : run.files.grf_stream;
        if (!stream.open(file_name, "wb")) {
            refusal = "Cannot create " + file_name + ": " + stream.error() + ".";
            (void)run.files.prm_stream.close();  // empty: nothing to lose
            return false;
        }
        run.created_files.push_back(file_name);
    }
    return true;
}
}  // namespace

void end_for_lack_of_input(Run& run) {
    // Back to text mode whatever the board says: the run ends either way.
    (void)run.board.set_videomode(text_mode, text_style);
    // The files hold nothing this run wrote: closing them cannot lose anything.
    (void)run.files.prm_stream.close();
    (void)run.files.grf_stream.close();
    for (const std::string& name : run.created_files)
        if (file_is_empty_or_missing(name)) std::remove(name.c_str());
    run.created_files.clear();
    throw ProgramExit{1};
}

void board_startup(Run& run, const char* message) {
    Board& board = run.board;
    if (board.set_videomode(graphics_mode, graphics_style) == 0) {
        run.console.print(message);
        throw ProgramExit{255};
    }
    board.board_get_config(run.board_config);
    board.set_caption(run.graph_name);
    if (board.board_is_implemented(command_draw_line) != 0) return;
    const int16_t install_result = board.install_primitives();
    if (install_result < 0) {
        (void)board.set_videomode(text_mode, text_style);
        run.console.print(text_format("install_primitives failed -- error %d", install_result));
        throw ProgramExit{255};
    }
}

void resume_graph(Run& run) {
    board_startup(run, "set_videomode failed -- TIGA not available");
    load_palette(run.board, run.graph_name, run.palette);
    run.view.scaling = scaling_from_limit(run.params.max_iter);
    set_view_geometry(run.view, run.params);
    run.view.start_row = first_row;

    const std::string file_name = graph_file_name(run.graph_name, extension_raster);
    BinaryFile& raster = run.files.grf_stream;
    bool writable = raster.open(file_name, "rb+");
    if (!writable && errno == ENOENT) writable = raster.open(file_name, "wb+");
    std::string reason = raster.error();
    // Read-only, the stored rows can still be shown; when even that fails
    // the raster counts as empty.
    if (!writable) (void)raster.open(file_name, "rb");

    // Redrawn: the rows the record counts (rows_done - 1, at least one), as
    // far as the raster holds whole rows; a row cut short counts as missing.
    // Only rows the record counts and the raster lacks are worth a message:
    // a record written before the first row (rows_done 0) counts none.
    long raster_size = raster.is_open() ? raster.size() : 0;
    int counted = std::min<int>(run.params.rows_done - 1, 480);
    int available = counted_rows(run.params, raster_size > 0 ? static_cast<size_t>(raster_size) : 0);
    int stored = 0;
    RowBuffer& row_buffer = run.files.row_buffer;
    while (stored < available && raster.read(row_buffer.data(), row_bytes) == row_bytes) {
        for (int16_t x = 0; x < static_cast<int16_t>(row_bytes); ++x) {
            run.board.board_set_color(row_buffer[static_cast<size_t>(x)]);
            run.board.board_draw_point(x, run.view.start_row);
        }
        --run.view.start_row;
        run.view.c_im = extended_add(run.view.c_im, run.view.step);
        ++stored;
    }
    bool complete = stored == 480;
    if (!writable) {
        (void)raster.close();     // only read
        run.view.start_row = -1;  // nothing could be stored, so nothing is computed
        if (!complete)
            report_problem(run, file_name + " cannot be written (" + reason + "); only its stored rows are shown.");
    } else if (stored < counted) {
        report_problem(run, text_format("%s holds %d whole rows, fewer than its record counts; the rest is computed.",
                                        file_name.c_str(), stored));
    }
    if (run.view.start_row < 0) (void)run.files.prm_stream.close();  // only read
}

void start_graph(Run& run) {
    Console& console = run.console;
    // A name given on the command line is tried without the browser; when
    // it cannot be used, the browser and the prompt come up with the reason.
    std::string name = run.requested_graph_name;
    bool browser_shown = false;
    auto show_browser = [&] {
        console.clear_screen();
        list_graphs(run);
        show_start_notes(run);
        console.print_at(prompt_column, prompt_row, name_prompt);
        browser_shown = true;
    };
    if (name.empty()) show_browser();
    bool stored = false;
    for (;;) {
        if (name.empty() && console.read_word(name) == ReadStatus::ended) end_for_lack_of_input(run);
        std::string refusal;
        if (auto problem = graph_name_problem(name)) {
            refusal = *problem;
        } else {
            run.graph_name = name;
            Opened opened = open_parameter_file(run, refusal);
            if (opened == Opened::stored) {
                stored = true;
                break;
            }
            if (opened == Opened::new_graph && create_graph_files(run, refusal)) break;
        }
        if (!browser_shown) show_browser();
        show_message(run, refusal);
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
        load_palette(run.board, run.graph_name, run.palette);
    }

    if (run.view.start_row >= 0) {
        // The record on disk describes the graph at every moment of the
        // render: first as it stands, then after every stored row.
        run.params.rows_done = run.view.start_row == first_row ? int16_t{0}
                                                               : static_cast<int16_t>(480 - run.view.start_row);
        BinaryFile& raster = run.files.grf_stream;
        long resume_at = raster.tell();
        bool ready = resume_at >= 0 && raster.truncate(resume_at) && raster.seek(resume_at);
        if (ready) {
            run.created_files.clear();
            render_missing_rows(scan_request(run));
        } else {
            report_problem(run, "Cannot continue " + raster.name() + ": " + raster.error() + ".");
        }
    }
    close_graph_files(run.files, problem_reporter(run));
    run.created_files.clear();
}

}  // namespace orv
