// The executable: picks the board and the console from the environment and
// runs the program on them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "console/interrupts.h"
#include "console/stream_console.h"
#include "console/terminal_console.h"
#include "render/kernels.h"
#include "render/row_source.h"
#if ORVANTIS_HAVE_WINDOW
#include "board/window_board.h"
#endif

namespace {

int run_main(int argc, char** argv) {
    using namespace orv;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (std::optional<int> status = answer_information_request(args)) return *status;
    const char* board_choice = std::getenv("ORVANTIS_BOARD");
    std::string choice = board_choice != nullptr ? board_choice : "";
    if (!choice.empty() && choice != "headless" && choice != "window") {
        std::fprintf(stderr, "orvantis: ORVANTIS_BOARD must be \"window\" or \"headless\", not \"%s\"\n",
                     choice.c_str());
        return 2;
    }
    std::unique_ptr<MemoryBoard> board;
    KeySource* window_keys = nullptr;
    std::vector<std::string> remarks;
#if ORVANTIS_HAVE_WINDOW
    if (choice != "headless") {
        std::string why_not;
        std::unique_ptr<WindowBoard> window = make_window_board(&why_not);
        if (window != nullptr) {
            window_keys = window.get();
            board = std::move(window);
        } else if (choice == "window") {
            std::fprintf(stderr, "orvantis: no window can be opened: %s\n", why_not.c_str());
            return 2;
        } else {
            std::fprintf(stderr, "orvantis: using the headless board: %s\n", why_not.c_str());
            remarks.push_back("No window: " + why_not + "; the picture is kept headless.");
        }
    }
#else
    if (choice == "window") {
        std::fprintf(stderr, "orvantis: this build has no window board (SDL2 was not found)\n");
        return 2;
    }
#endif
    if (board == nullptr) board = std::make_unique<MemoryBoard>();
    if (const char* snapshot = std::getenv("ORVANTIS_SNAPSHOT"); snapshot != nullptr && *snapshot != '\0')
        board->set_snapshot_path(snapshot);

    // A terminal gets raw keys and line editing; anything else is read byte by byte.
    std::unique_ptr<Console> console;
    if (isatty(0) == 1) {
        console = std::make_unique<TerminalConsole>();
        set_emergency_restore(terminal_emergency_restore);
        set_resume_after_stop(terminal_resume_raw);
        std::atexit([] { terminal_emergency_restore(); });
    } else {
        console = std::make_unique<StreamConsole>();
    }
    console->set_key_source(window_keys);
    install_interrupt_handlers();

    Run run(*board, *console);
    run.remarks = remarks;
    // How renders are computed: the thread count and the kernel by name.
    run.render.threads = parse_thread_count(std::getenv("ORVANTIS_THREADS"));
    if (const char* kernel = std::getenv("ORVANTIS_KERNEL"); kernel != nullptr && *kernel != '\0')
        run.render.kernel = kernel_named(kernel);
    int status = run_program(run, args);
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
        void* probe = std::malloc(64 * 1024);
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
