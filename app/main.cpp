// The executable: picks the board and the console from the environment and
// runs the program on them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/snapshot.h"
#include "board/memory_board.h"
#include "board/window_loader.h"
#include "console/interrupts.h"
#include "console/stream_console.h"
#include "console/terminal_console.h"
#include "render/deep_kernels.h"
#include "render/kernels.h"
#include "render/row_source.h"
#include "storage/graph_names.h"

namespace {

// The board ORVANTIS_BOARD asks for: "window" insists on the window,
// "headless" never loads it, unset tries the window where a display can be
// had. refused_status is not 0 when the run cannot go on.
struct ChosenBoard {
    std::unique_ptr<orv::MemoryBoard> board;
    orv::KeySource* window_keys = nullptr;
    std::vector<std::string> remarks;
    int refused_status = 0;
};

// A line on standard error; should writing it fail, there is nowhere left to say so.
void tell(const std::string& line) { (void)std::fprintf(stderr, "orvantis: %s\n", line.c_str()); }

ChosenBoard choose_board() {
    using namespace orv;
    ChosenBoard chosen;
    const char* board_choice = std::getenv("ORVANTIS_BOARD");
    const std::string choice = board_choice != nullptr ? board_choice : "";
    if (!choice.empty() && choice != "headless" && choice != "window") {
        tell("ORVANTIS_BOARD must be \"window\" or \"headless\", not \"" + choice + "\"");
        chosen.refused_status = 2;
        return chosen;
    }
    // Unset in a build without the window: headless, and nothing to say.
    if (choice == "window" || (choice.empty() && window_board_built())) {
        std::string why_not;
        LoadedWindowBoard window = load_window_board(why_not);
        chosen.window_keys = window.keys;
        chosen.board = std::move(window.board);
        if (chosen.board == nullptr && choice == "window") {
            tell("no window can be opened: " + why_not);
            chosen.refused_status = 2;
            return chosen;
        }
        if (chosen.board == nullptr) {
            tell("using the headless board: " + why_not);
            chosen.remarks.push_back("No window: " + why_not + "; the picture is kept headless.");
        }
    }
    if (chosen.board == nullptr) chosen.board = std::make_unique<MemoryBoard>();
    return chosen;
}

// A terminal gets raw keys and line editing; anything else is read byte by byte.
std::unique_ptr<orv::Console> make_console(orv::KeySource* window_keys) {
    using namespace orv;
    std::unique_ptr<Console> console;
    if (isatty(0) == 1) {
        console = std::make_unique<TerminalConsole>();
        set_emergency_restore(terminal_emergency_restore);
        set_resume_after_stop(terminal_resume_raw);
        // Without the exit handler the console's own destructor still restores the terminal.
        (void)std::atexit([] { terminal_emergency_restore(); });
    } else {
        console = std::make_unique<StreamConsole>();
    }
    console->set_key_source(window_keys);
    return console;
}

int run_main(int argc, char** argv) {
    using namespace orv;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (std::optional<int> status = answer_information_request(args)) return *status;
    ChosenBoard chosen = choose_board();
    if (chosen.refused_status != 0) return chosen.refused_status;
    MemoryBoard& board = *chosen.board;
    std::unique_ptr<Console> console = make_console(chosen.window_keys);
    install_interrupt_handlers();

    Run run(board, *console);
    run.remarks = chosen.remarks;
    // What the window meets on its own (a picture it cannot show) is a notice of the run.
    board.set_notice_reporter(notice_reporter(run));
    std::optional<SnapshotHook> snapshot;
    if (const char* path = std::getenv("ORVANTIS_SNAPSHOT"); path != nullptr && *path != '\0')
        snapshot.emplace(board, run, path);
    // How renders are computed: the thread count and the kernel by name.
    run.render.threads = parse_thread_count(std::getenv("ORVANTIS_THREADS"));
    if (const char* kernel = std::getenv("ORVANTIS_KERNEL"); kernel != nullptr && *kernel != '\0') {
        run.render.kernel = kernel_named(kernel);
        run.render.deep_kernel = deep_kernel_named(kernel);  // deep graphs' kernels: scalar, avx2, avx512
        // A name of neither kind is said on standard error and on the first
        // screen, where it is seen.
        if (run.render.kernel == nullptr && run.render.deep_kernel == nullptr) {
            const std::string why = "ORVANTIS_KERNEL=" + printable_name(kernel) + " names no kernel this CPU runs (" +
                                    kernel_names() + "); the fastest are used.";
            tell(why);
            run.remarks.push_back(why);
        }
    }
    int status = run_program(run, args);
    board.set_notice_reporter(nullptr);
    console->restore_terminal();
    return status;
}

[[noreturn]] void say_memory_ran_out() {
    orv::terminal_emergency_restore();
    static const char message[] = "orvantis: memory ran out\n";
    ssize_t ignored = ::write(2, message, sizeof message - 1);
    (void)ignored;
    ::_exit(255);
}

// With so little memory that not even an exception can be made, the C++
// runtime ends the program through std::terminate without one. When a
// block of memory cannot be had either, that is what happened; anything
// else goes to the usual handler (which aborts).
std::terminate_handler usual_terminate = nullptr;
void on_terminate() {
    if (std::current_exception() == nullptr) {
        void* probe = std::malloc(std::size_t{64} * 1024);
        if (probe == nullptr) say_memory_ran_out();
        std::free(probe);
    }
    if (usual_terminate != nullptr) usual_terminate();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    usual_terminate = std::set_terminate(on_terminate);
    // Memory that runs out during the run itself is handled there (the
    // empty files of the run removed); this catches it anywhere else.
    try {
        return run_main(argc, argv);
    } catch (const std::bad_alloc&) {
        say_memory_ran_out();
    }
}
