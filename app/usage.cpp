/*
 * Answers the command lines that only ask for information: the usage, the list of graphs and the
 * version. The usage is put together at run time from two fixed texts with the kernel names of
 * this CPU between them. The caller gets an exit status when the request was answered, and an
 * empty optional when the arguments ask for something else.
 */
#include <cstdio>
#include <string>

#include "app/app.h"
#include "render/kernels.h"

namespace orv {

namespace {
// The usage, with the kernels of this CPU between its two parts.
const char* const usage_head = "Usage: orvantis [MODE [GRAPH]]\n"
                               "       orvantis --list | -h | --help | --version\n"
                               "\n"
                               "Plots the Mandelbrot set, exactly, for named graphs of the current directory:\n"
                               "a new name asks for a centre, a size and a multiplier; a stored name resumes.\n"
                               "\n"
                               "  MODE     its first letter picks the escape test: s the square test\n"
                               "           (|z|^2 >= 2), anything else (and no MODE) the sum test\n"
                               "  GRAPH    opens that graph at once, without the list and the name prompt\n"
                               "  --list   prints every graph here, one line each: name, kind, rows stored,\n"
                               "           centre, size, multiplier, escape test, parent\n"
                               "\n"
                               "Keys: Esc stops a render (it can be resumed); over the picture P opens the\n"
                               "palette editor, L the zoom box, C cycles the colours, B goes back to the\n"
                               "graph it was zoomed from, Esc ends the run. At a terminal the run goes on\n"
                               "with each zoom once named.\n"
                               "\n"
                               "Environment:\n"
                               "  ORVANTIS_BOARD=window|headless   the SDL2 window or the memory board\n"
                               "                                   (default: the window when a display opens)\n"
                               "  ORVANTIS_SNAPSHOT=FILE.png       write the picture there at every return to text\n"
                               "  ORVANTIS_THREADS=N               at most N render threads (default: all CPUs)\n"
                               "  ORVANTIS_KERNEL=NAME             escape kernel by name (all give the same picture)\n";
// The leading newline makes the blank line after the kernel names, since each of their lines
// already ends with one. The names continue the ORVANTIS_KERNEL entry, so that entry has to stay
// last in usage_head.
const char* const usage_tail = "\n"
                               "Files (in the current directory): NAME.prm the record, NAME.grf the rows,\n"
                               "NAME.rgb the colours, NAME.notes what the record cannot hold (escape test,\n"
                               "parent); last.* hold a zoom until it is named.\n"
                               "\n"
                               "Exit status: 0 normal end; 1 the input ended before a graph could start, or\n"
                               "a problem was reported; 2 a bad ORVANTIS_BOARD, or no window to be had for\n"
                               "ORVANTIS_BOARD=window; 255 the board or memory failed; 128+N signal N.\n"
                               "See orvantis(1).\n";
}  // namespace

// Only the first argument is compared, and it must match exactly: "--help x" prints the usage,
// while "s --help" gives nullopt. A status of 0 is an answer too, so callers must test whether
// there is a value, not whether it is zero.
std::optional<int> answer_information_request(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    // What cannot be written out (standard output closed or full) ends with status 1.
    if (args[0] == "--help" || args[0] == "-h") {
        // The kernels this CPU runs, wrapped under the variable's text.
        std::string kernels;
        // The indent of 35 is the column where the descriptions of the environment variables
        // start; with 44 for the text a line ends by column 79.
        for (const std::string& line : wrap_text("this CPU runs: " + kernel_names(), 44))
            kernels += std::string(35, ' ') + line + "\n";
        const std::string usage = usage_head + kernels + usage_tail;
        // Output to stdout may be buffered, so fputs can succeed although the device is full; the
        // flush brings such an error out while the status can still tell of it.
        return std::fputs(usage.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (args[0] == "--list") return list_graphs_here(stdout, stderr);
    if (args[0] == "--version")
        return std::printf("orvantis %s\n", ORVANTIS_VERSION) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    // Anything else, such as a MODE, is left to the caller.
    return std::nullopt;
}

}  // namespace orv
