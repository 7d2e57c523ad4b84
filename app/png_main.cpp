// orvantis-png: writes a stored graph as an indexed PNG (app/png_export.h):
// reads the command line and the environment and hands them on.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/png_export.h"
#include "console/interrupts.h"
#include "render/kernels.h"
#include "render/row_source.h"

namespace {
// The temporary file of the picture being written, for a second Ctrl-C,
// which ends the program at once from the signal handler.
char temporary_path[4096];
std::atomic<bool> temporary_known{false};

void remove_temporary() noexcept {
    if (temporary_known.load()) unlink(temporary_path);
}
}  // namespace

int main(int argc, char** argv) {
    using namespace orv;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    PngExportOptions options;
    std::string error;
    switch (parse_png_arguments(args, options, error)) {
    case PngCommand::help: std::fputs(png_usage_text, stdout); return 0;
    case PngCommand::version: std::printf("orvantis-png %s\n", ORVANTIS_VERSION); return 0;
    case PngCommand::bad_arguments: std::fprintf(stderr, "orvantis-png: %s\n", error.c_str()); return 2;
    case PngCommand::export_picture: break;
    }

    PngExportEnvironment environment;
    environment.render.threads = parse_thread_count(std::getenv("ORVANTIS_THREADS"));
    if (const char* kernel = std::getenv("ORVANTIS_KERNEL"); kernel != nullptr && *kernel != '\0') {
        environment.render.kernel = kernel_named(kernel);
        if (environment.render.kernel == nullptr)
            std::fprintf(stderr, "orvantis-png: no kernel named \"%s\" here; using %s\n", kernel,
                         fastest_kernel().name);
    }
    environment.show_progress = isatty(2) == 1;
    environment.stop_signal = interrupt_signal;
    environment.temporary_file = [](const std::string& path) {
        temporary_known.store(false);
        if (path.empty() || path.size() >= sizeof temporary_path) return;
        std::memcpy(temporary_path, path.c_str(), path.size() + 1);
        temporary_known.store(true);
    };
    install_interrupt_handlers();
    // The emergency restore runs at a second Ctrl-C (and would at Ctrl-Z,
    // which here has no terminal state to give back): Ctrl-Z keeps its
    // ordinary stop, so the picture simply continues after fg.
    std::signal(SIGTSTP, SIG_DFL);
    set_emergency_restore(remove_temporary);
    return export_png(options, environment);
}
