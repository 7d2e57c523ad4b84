// orvantis-png: writes a stored graph as an indexed PNG (picture/png_export.h):
// reads the command line and the environment and hands them on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "picture/png_export.h"
#include "picture/stop_signals.h"
#include "render/deep_kernels.h"
#include "render/kernels.h"
#include "render/row_source.h"
#include "storage/graph_names.h"
#include "storage/recovery.h"

namespace {

[[noreturn]] void say_memory_ran_out() noexcept {
    orv::remove_temporary_now();
    static const char message[] = "orvantis-png: memory ran out\n";
    ssize_t ignored = ::write(2, message, sizeof message - 1);
    (void)ignored;
    ::_exit(255);
}

// An exception that leaves a thread, or one thrown where none may pass,
// ends the program through std::terminate; so does running out of memory
// so far that not even an exception can be made. When memory ran out, that
// is what is said; either way the temporary picture goes.
std::terminate_handler usual_terminate = nullptr;
void on_terminate() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            say_memory_ran_out();
        } catch (...) {
        }
    } else {
        void* probe = std::malloc(size_t{64} * 1024);
        if (probe == nullptr) say_memory_ran_out();
        std::free(probe);
    }
    orv::remove_temporary_now();
    if (usual_terminate != nullptr) usual_terminate();
    std::abort();
}

int run(int argc, char** argv) {
    using namespace orv;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    PngExportOptions options;
    std::string error;
    switch (parse_png_arguments(args, options, error)) {
    case PngCommand::help: {
        const std::string usage = std::string(png_usage_text) + "Kernels this CPU runs: " + kernel_names() + ".\n";
        return std::fputs(usage.c_str(), stdout) < 0 ? 1 : 0;
    }
    case PngCommand::version: return std::printf("orvantis-png %s\n", ORVANTIS_VERSION) < 0 ? 1 : 0;
    case PngCommand::bad_arguments: (void)std::fprintf(stderr, "orvantis-png: %s\n", error.c_str()); return 2;
    case PngCommand::export_picture: break;
    }

    // What programs that died here left half done is put right before the graph is read.
    for (const std::string& told : recover_directory()) (void)std::fprintf(stderr, "orvantis-png: %s\n", told.c_str());

    PngExportEnvironment environment;
    environment.threads = parse_thread_count(std::getenv("ORVANTIS_THREADS"));
    if (const char* kernel = std::getenv("ORVANTIS_KERNEL"); kernel != nullptr && *kernel != '\0') {
        environment.kernel = kernel_named(kernel);
        environment.deep_kernel = deep_kernel_named(kernel);  // deep graphs' kernels: scalar, avx2, avx512
        if (environment.kernel == nullptr && environment.deep_kernel == nullptr)
            (void)std::fprintf(stderr,
                               "orvantis-png: ORVANTIS_KERNEL=%s names no kernel this CPU runs (%s); the fastest "
                               "are used.\n",
                               printable_name(kernel).c_str(), kernel_names().c_str());
    }
    environment.show_progress = isatty(2) == 1;
    environment.stop_signal = stop_signal;
    environment.temporary_file = set_temporary_path;
    install_stop_handlers();
    return export_png(options, environment);
}

}  // namespace

int main(int argc, char** argv) {
    usual_terminate = std::set_terminate(on_terminate);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        say_memory_ran_out();
    }
}
