#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/app.h"
#include "console/interrupts.h"
#include "palette/editor.h"
#include "palette/palette.h"
#include "storage/graph_names.h"
#include "zoom/zoom.h"

namespace orv {

namespace {

bool file_exists(const std::string& name) {
    struct stat status {};
    return ::lstat(name.c_str(), &status) == 0;
}

// Renames without ever replacing an existing file.
bool rename_no_replace(const std::string& from, const std::string& to, std::string& reason) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link fails when the name exists.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    reason = std::strerror(errno);
    return false;
}

// Names the zoomed graph: asks until a name is free, then renames the work
// files. A name that is refused or taken is answered in one line under the
// prompt, which is asked again on the same screen, so the answer stays visible.
void name_zoomed_graph(Run& run) {
    Console& console = run.console;
    if (run.zoom_files_failed) return;  // nothing was stored, so there is nothing to name
    console.clear_screen();
    const std::string prompt = "Enter a name for the new graph: ";
    for (;;) {
        console.print_at(20, 12, prompt + std::string(console_columns + 1 - 20 - prompt.size(), ' '));
        console.put_cursor(20 + static_cast<int>(prompt.size()), 12);
        std::string name;
        if (console.read_word(name) == ReadStatus::ended) {
            run.graph_name = "last";
            console.clear_screen();
            report_problem(run, "No name was given: the new graph stays in last.prm and last.grf.");
            return;
        }
        if (name == "last") {  // the work files already carry that name
            run.graph_name = name;
            break;
        }
        std::optional<std::string> problem = graph_name_problem(name);
        std::string prm = graph_file_name(name, extension_parameters), grf = graph_file_name(name, extension_raster);
        if (!problem && (file_exists(prm) || file_exists(grf)))
            problem = "A graph named " + name + " exists already; choose another name.";
        if (problem) {
            std::string line = problem->substr(0, console_columns - 1);
            console.print_at(1, 14, line + std::string(console_columns - 1 - line.size(), ' '));
            continue;
        }
        std::string reason;
        if (!rename_no_replace(work_parameters, prm, reason)) {
            run.graph_name = "last";
            console.clear_screen();
            report_problem(run, "Could not rename last.prm to " + prm + ": " + reason + "; the graph stays in last.*.");
            return;
        }
        if (!rename_no_replace(work_raster, grf, reason)) {
            std::string back;
            bool put_back = rename_no_replace(prm, work_parameters, back);
            run.graph_name = "last";
            console.clear_screen();
            if (put_back) {
                report_problem(run,
                               "Could not rename last.grf to " + grf + ": " + reason + "; the graph stays in last.*.");
            } else {
                // Neither way worked: say exactly where the two halves are.
                report_problem(run, "Could not rename last.grf to " + grf + ": " + reason + ".");
                report_problem(run, "The graph's record is in " + prm + ", its rows in last.grf.");
            }
            return;
        }
        run.graph_name = name;
        break;
    }
    console.clear_screen();
}

// One line of the summary at column 25: the label, then the value; a value
// too long for the row goes on below it, under its start, within 80 columns.
void print_summary_line(Console& console, int row, const std::string& label, const std::string& value) {
    constexpr int column = 25;
    const size_t room = static_cast<size_t>(console_columns - column + 1) - label.size();
    console.print_at(column, row, label + value.substr(0, room));
    for (size_t at = room; at < value.size(); at += room)
        console.print_at(column + static_cast<int>(label.size()), ++row, value.substr(at, room));
}

void ask_to_save_colours(Run& run) {
    Console& console = run.console;
    console.print_at(20, 12, "Do you wish to save the graph colors? (Y/N)");
    do {
        run.last_key = key_none;
        // Nobody can answer any more: the colours are not saved.
        if (!wait_for_code(console, run.last_key)) run.last_key = 'n';
    } while (run.last_key != 'y' && run.last_key != 'n' && run.last_key != 'Y' && run.last_key != 'N');
    console.clear_screen();
    if (run.last_key == 'y' || run.last_key == 'Y') {
        if (save_palette_file(run.graph_name, run.palette, problem_reporter(run))) console.clear_screen();
    }
}
// A zoomed picture renders in a moment: where someone can see the board,
// it stays there until a key says it was seen, and only then is the board
// put back to text mode for the name.
void show_zoomed_picture(Run& run) {
    if (run.zoom_files_failed || interrupt_signal() != 0 || !run.board.visible()) return;
    const std::string ready = "Zoomed graph ready: press any key to name it";
    show_message(run, ready + ".");
    run.board.set_caption(ready);
    uint8_t code = key_none;
    (void)wait_for_code(run.console, code);  // an ended keyboard or a closed window goes on at once
    run.board.set_caption(run.graph_name);
}
}  // namespace

char mode_letter_from(const std::vector<std::string>& args) {
    if (args.empty()) return 'f';
    return args[0].empty() ? '\0' : args[0][0];
}

void command_loop(Run& run) {
    Console& console = run.console;
    for (;;) {
        uint8_t code = key_none;
        Poll poll = poll_key(console, code);
        if (poll == Poll::key) run.last_key = code;
        if (poll == Poll::ended) run.last_key = key_escape;  // no key can come: end as on Esc
        if (run.last_key == 'L' || run.last_key == 'l') {
            zoom_loop(run.board, console, run.zoom, run.last_key,
                      [&run] { commit_zoom(run.zoom.box, zoom_commit_of(run)); });
            if (run.zoom_committed == 'y') show_zoomed_picture(run);
            run.last_key = key_none;
        } else if (run.last_key == 'P' || run.last_key == 'p') {
            if (!palette_editor(run.board, console, run.editor, run.palette, run.board_config, run.editor_used)) {
                // No board memory for the pixels under the panel.
                (void)run.board.set_videomode(text_mode, text_style);
                console.print("memory allocation failed");
                throw ProgramExit{255};
            }
            run.last_key = key_none;
        }
        if (run.last_key == key_escape || run.zoom_committed == 'y' || interrupt_signal() != 0) return;
        if (poll != Poll::key) console.wait_for_key(idle_wait_milliseconds);
    }
}

void closing_dialogue(Run& run) {
    if (run.zoom_committed == 'y') {
        name_zoomed_graph(run);
    } else if (run.editor_used == 'y') {
        ask_to_save_colours(run);
    }
}

void show_summary(Run& run) {
    Console& console = run.console;
    console.print_at(30, 8, text_format("Graph: %s", run.graph_name.c_str()));
    // Centre and size as they can be typed back for the same view.
    print_summary_line(console, 10, "Real Center: ", coordinate_text(run.params.re_center));
    print_summary_line(console, 12, "Imag Center: ", coordinate_text(run.params.im_center));
    print_summary_line(console, 14, "Size:        ", coordinate_text(run.params.size));
    console.print_at(25, 16, text_format("Scaling:     %d", run.view.scaling));
    // How the run was set up, and the problems met during it, stay visible
    // under the summary.
    std::vector<std::string> lines = run.remarks;
    lines.insert(lines.end(), run.notices.begin(), run.notices.end());
    size_t shown = std::min<size_t>(lines.size(), 2);
    for (size_t i = 0; i < shown; ++i) console.print_at(1, 18 + static_cast<int>(i), lines[lines.size() - shown + i]);
    console.put_cursor(1, 20);
}

int run_program(Run& run, const std::vector<std::string>& args) {
    init_defaults(run);
    run.mode_letter = mode_letter_from(args);
    run.requested_graph_name = args.size() >= 2 ? args[1] : std::string();
    try {
        start_graph(run);
        if (interrupt_signal() == 0) command_loop(run);
        run.board.set_videomode(text_mode, text_style);
        run.console.clear_screen();
        if (int signal_number = interrupt_signal()) {
            run.console.print_at(1, 1, text_format("Stopped by signal %d; the graph is stored.", signal_number));
            run.console.put_cursor(1, 2);
            return 128 + signal_number;
        }
        closing_dialogue(run);
        show_summary(run);
        return 0;
    } catch (const ProgramExit& exit) {
        // The board is back in text mode already: whoever ended the run saw to it.
        if (exit.status == 1 && interrupt_signal() == 0) {
            run.console.put_cursor(1, console_rows);
            run.console.print("\nThe input ended before the graph could start.\n");
        }
        if (int signal_number = interrupt_signal()) {
            run.console.put_cursor(1, console_rows);
            run.console.print(text_format("\nStopped by signal %d.\n", signal_number));
            return 128 + signal_number;
        }
        return exit.status;
    }
}

}  // namespace orv
