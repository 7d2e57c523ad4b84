// orvantis_process_bench: whole processes timed side by side in one run.
// Prints numbers only.
//
//   orvantis_process_bench [--runs N] [--poster-runs N] [--only renders,posters,efficiency]
//                          [--threads 1,2,4,8,15] [--program PATH] [--png PATH] [--peer PATH]
//                          [--before DIR]
//
// renders     a 640 x 480 graph of the whole set x1, the deep boundary view
//             x10 and an interior view x10: orvantis driven by a piped
//             session on the headless board (its graph files in a temporary
//             directory, made anew for every run), the same with
//             ORVANTIS_KERNEL=reference on all cores, and the plain-double
//             AVX2 peer (orvantis_peer), which writes its raster. The runs
//             take turns (program, reference, peer, program, ...), and each
//             figure is the median wall time of --runs runs (9 by default;
//             the reference at least 3, and no more once its runs add up to
//             5 seconds).
// posters     orvantis-png --scale 4 and 16 of the whole set and the deep
//             view against the peer writing a PNG of the same size, median
//             of --poster-runs runs (3 by default).
// efficiency  the deep view x10 rendered by orvantis and as an
//             orvantis-png --scale 4 poster with ORVANTIS_THREADS at each
//             count of --threads (1, 2, 4, 8 and all CPUs by default):
//             seconds and the parallel efficiency t1 / (n tn). Beside them
//             the machine's own ceiling: n copies of a one-thread poster
//             (--scale 1 of the deep view) run at once, t1 / tn where tn is
//             the time until the last copy ends. A machine whose cores slow
//             down when all are busy (shared caches, power, other guests)
//             caps every program's efficiency there.
//
// The programs are found where the build put them (their targets' files),
// or at the paths given. --before DIR times the orvantis and orvantis-png
// found in DIR (an earlier build, say) in the same runs, taking turns with
// the others, in a column of its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "render/row_source.h"
#include "storage/graph_params.h"

namespace {

namespace fs = std::filesystem;

struct BenchView {
    const char* label;
    const char* name;  // of its graph
    const char* centre_re;
    const char* centre_im;
    const char* size;
    int multiplier;
};

const BenchView whole_set{"whole set x1", "whole", "-0.5", "0", "3", 1};
const BenchView deep_view{"deep boundary x10", "deep", "-0.743643887037151", "0.131825904205330", "1e-9", 10};
const BenchView interior_view{"interior x10", "interior", "-0.2", "0", "0.5", 10};

struct Programs {
    std::string orvantis = ORVANTIS_PROGRAM;
    std::string png = ORVANTIS_PNG_PROGRAM;
    std::string peer = ORVANTIS_PEER_PROGRAM;
    // An earlier build's programs, timed beside these; empty: none.
    std::string before_orvantis, before_png;
    bool has_before() const { return !before_orvantis.empty(); }
    // The same programs with the earlier build's in place of these.
    Programs before() const {
        Programs earlier = *this;
        earlier.orvantis = before_orvantis;
        earlier.png = before_png;
        return earlier;
    }
};

struct Options {
    int runs = 9;
    int poster_runs = 3;
    std::vector<std::string> only;
    std::vector<int> threads;
    Programs programs;
    bool wants(const char* part) const {
        return only.empty() || std::find(only.begin(), only.end(), part) != only.end();
    }
};

// A whole process: its arguments, settings, the bytes it reads on standard
// input, and the directory it runs in; what it writes is thrown away.
struct Command {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> environment;  // value "" unsets
    std::string input;
    fs::path directory;
};

struct Run {
    double wall = 0.0;
    bool ok = false;
};

[[noreturn]] void become(Command& command, int input) {
    if (chdir(command.directory.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    if (input < 0 || null < 0 || dup2(input, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    for (const auto& [name, value] : command.environment) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    for (std::string& word : command.words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Several processes started together: the clock runs from just before the
// first fork until the last of them is reaped. (They read no input.)
Run run_together(std::vector<Command> commands) {
    Run run;
    run.ok = true;
    std::vector<pid_t> children;
    const auto start = std::chrono::steady_clock::now();
    for (Command& command : commands) {
        const int null_input = open("/dev/null", O_RDONLY);
        const pid_t child = fork();
        if (child == 0) become(command, null_input);
        if (null_input >= 0) close(null_input);
        if (child < 0) run.ok = false;
        else children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        run.ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.ok;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The clock runs from just before the fork to the moment the child is
// reaped; the input waits in a pipe before that (it is far smaller than a
// pipe holds).
Run run_once(Command command) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const bool queued = write(pipe_ends[1], command.input.data(), command.input.size()) ==
                        static_cast<ssize_t>(command.input.size());
    close(pipe_ends[1]);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) become(command, queued ? pipe_ends[0] : -1);
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Figure {
    std::vector<double> walls;
    bool failed = false;
    double median() const {
        if (walls.empty()) return 0.0;
        std::vector<double> sorted = walls;
        std::sort(sorted.begin(), sorted.end());
        const size_t middle = sorted.size() / 2;
        return sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    }
    void add(const Run& run) {
        failed = failed || !run.ok;
        if (run.ok) walls.push_back(run.wall);
    }
    // "0.0123" or "failed".
    std::string text() const {
        if (walls.empty()) return "failed";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.4f%s", median(), failed ? "!" : "");
        return buffer;
    }
};

std::string ratio(const Figure& a, const Figure& b) {
    if (a.walls.empty() || b.walls.empty()) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", a.median() / b.median());
    return buffer;
}

// A new graph's session: its name and parameters, then the end of input,
// which ends the run once the picture is complete.
Command render_command(const Programs& programs, const BenchView& view, const fs::path& directory, int threads,
                       const char* kernel) {
    Command command;
    command.words = {programs.orvantis};
    command.input = std::string(view.name) + "\n" + view.centre_re + "\n" + view.centre_im + "\n" + view.size + "\n" +
                    std::to_string(view.multiplier) + "\n";
    command.environment = {{"ORVANTIS_BOARD", "headless"},
                           {"ORVANTIS_SNAPSHOT", ""},
                           {"ORVANTIS_KERNEL", kernel},
                           {"ORVANTIS_THREADS", threads > 0 ? std::to_string(threads) : ""}};
    command.directory = directory;
    return command;
}

Command peer_command(const Programs& programs, const BenchView& view, int scale, const fs::path& directory) {
    Command command;
    const std::string output = scale == 1 ? std::string(view.name) + ".raw" : std::string(view.name) + "-peer.png";
    command.words = {programs.peer,         view.centre_re, view.centre_im, view.size, std::to_string(view.multiplier),
                     std::to_string(scale), output};
    command.environment = {{"ORVANTIS_THREADS", ""}};
    command.directory = directory;
    return command;
}

Command poster_command(const Programs& programs, const BenchView& view, int scale, const fs::path& directory,
                       int threads, const std::string& output = {}) {
    Command command;
    command.words = {programs.png,          "--force", "--scale",
                     std::to_string(scale), view.name, output.empty() ? std::string(view.name) + ".png" : output};
    command.environment = {{"ORVANTIS_KERNEL", ""}, {"ORVANTIS_THREADS", threads > 0 ? std::to_string(threads) : ""}};
    command.directory = directory;
    return command;
}

// A render starts from no graph at all.
Run run_render(const Command& command, const BenchView& view) {
    std::error_code error;
    for (const char* extension : {".prm", ".grf"})
        fs::remove(command.directory / (std::string(view.name) + extension), error);
    Run run = run_once(command);
    const auto rows = fs::file_size(command.directory / (std::string(view.name) + ".grf"), error);
    run.ok = run.ok && !error && rows == 480 * orv::row_bytes;
    return run;
}

// A stored graph with its record and no rows, for orvantis-png to compute.
bool write_graph(const fs::path& directory, const BenchView& view) {
    orv::GraphParams params;
    params.max_iter = orv::limit_for_multiplier(static_cast<int16_t>(view.multiplier));
    params.size = std::atof(view.size);
    params.re_center = std::atof(view.centre_re);
    params.im_center = std::atof(view.centre_im);
    const orv::RecordBytes record = orv::encode_record(params);
    std::ofstream prm(directory / (std::string(view.name) + ".prm"), std::ios::binary);
    prm.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    std::ofstream grf(directory / (std::string(view.name) + ".grf"), std::ios::binary);
    return prm.good() && grf.good();
}

// The "before" column's heading and figure: blank without --before.
std::string before_cell(const Options& options, const Figure& figure) {
    return options.programs.has_before() ? figure.text() : std::string();
}
const char* before_heading(const Options& options) { return options.programs.has_before() ? "before" : ""; }

void print_renders(const Options& options, const fs::path& directory) {
    std::printf("640 x 480 renders, whole process, median wall seconds of %d runs taken in turn\n", options.runs);
    std::printf("%-18s %10s %10s %10s %10s %14s %14s\n", "view", "orvantis", before_heading(options), "reference",
                "peer", "orvantis/peer", "reference/orv");
    for (const BenchView* view : {&whole_set, &deep_view, &interior_view}) {
        Figure program, earlier, reference, peer;
        const Command fast = render_command(options.programs, *view, directory, 0, "");
        const Command slow = render_command(options.programs, *view, directory, 0, "reference");
        const Command plain = peer_command(options.programs, *view, 1, directory);
        const bool before = options.programs.has_before();
        const Command old = before ? render_command(options.programs.before(), *view, directory, 0, "") : fast;
        (void)run_render(fast, *view);  // warms the caches
        if (before) (void)run_render(old, *view);
        double reference_seconds = 0.0;
        for (int run = 0; run < options.runs; ++run) {
            program.add(run_render(fast, *view));
            if (before) earlier.add(run_render(old, *view));
            if (run < 3 || reference_seconds < 5.0) {
                reference.add(run_render(slow, *view));
                reference_seconds += reference.walls.empty() ? 0.0 : reference.walls.back();
            }
            peer.add(run_once(plain));
        }
        std::printf("%-18s %10s %10s %10s %10s %14s %14s\n", view->label, program.text().c_str(),
                    before_cell(options, earlier).c_str(), reference.text().c_str(), peer.text().c_str(),
                    ratio(program, peer).c_str(), ratio(reference, program).c_str());
        std::fflush(stdout);
    }
}

void print_posters(const Options& options, const fs::path& directory) {
    std::printf("\nposters, whole process, median wall seconds of %d runs taken in turn\n", options.poster_runs);
    std::printf("%-18s %5s %13s %10s %10s %10s %14s\n", "view", "scale", "pixels", "orvantis", before_heading(options),
                "peer", "orvantis/peer");
    for (const BenchView* view : {&whole_set, &deep_view}) {
        for (int scale : {4, 16}) {
            Figure program, earlier, peer;
            const Command poster = poster_command(options.programs, *view, scale, directory, 0);
            const Command plain = peer_command(options.programs, *view, scale, directory);
            const bool before = options.programs.has_before();
            const Command old = before ? poster_command(options.programs.before(), *view, scale, directory, 0) : poster;
            for (int run = 0; run < options.poster_runs; ++run) {
                program.add(run_once(poster));
                if (before) earlier.add(run_once(old));
                peer.add(run_once(plain));
            }
            std::printf("%-18s %5d %6d x %-5d %10s %10s %10s %14s\n", view->label, scale, 640 * scale, 480 * scale,
                        program.text().c_str(), before_cell(options, earlier).c_str(), peer.text().c_str(),
                        ratio(program, peer).c_str());
            std::fflush(stdout);
        }
    }
}

// One line of seconds and one of efficiencies over the thread counts. With
// work_grows the work is n times as much at n (n copies of one job), and the
// efficiency is t1 / tn.
template <class Timing>
void print_scaling(const char* label, const std::vector<int>& threads, int runs, Timing timing,
                   bool work_grows = false) {
    std::vector<Figure> figures(threads.size());
    for (int run = 0; run < runs; ++run)
        for (size_t index = 0; index < threads.size(); ++index) figures[index].add(timing(threads[index]));
    std::string seconds, efficiency;
    for (size_t index = 0; index < threads.size(); ++index) {
        char cell[32];
        std::snprintf(cell, sizeof cell, " %8s", figures[index].text().c_str());
        seconds += cell;
        const double t1 = figures.front().median(), tn = figures[index].median();
        if (threads.front() == 1 && t1 > 0.0 && tn > 0.0)
            std::snprintf(cell, sizeof cell, " %8.2f", t1 / ((work_grows ? 1 : threads[index]) * tn));
        else std::snprintf(cell, sizeof cell, " %8s", "-");
        efficiency += cell;
    }
    std::printf("%-38s seconds   %s\n%-38s efficiency%s\n", label, seconds.c_str(), "", efficiency.c_str());
    std::fflush(stdout);
}

void print_efficiency(const Options& options, const fs::path& renders, const fs::path& posters) {
    std::string header;
    for (int count : options.threads) {
        char cell[32];
        std::snprintf(cell, sizeof cell, " %8d", count);
        header += cell;
    }
    std::printf("\nparallel efficiency t1 / (n tn), median of %d runs\n%-38s threads   %s\n", options.poster_runs, "",
                header.c_str());
    print_scaling("orvantis, deep boundary x10", options.threads, options.poster_runs, [&](int threads) {
        return run_render(render_command(options.programs, deep_view, renders, threads, ""), deep_view);
    });
    print_scaling("orvantis-png --scale 4, deep x10", options.threads, options.poster_runs, [&](int threads) {
        return run_once(poster_command(options.programs, deep_view, 4, posters, threads));
    });
    if (options.programs.has_before())
        print_scaling("before: orvantis-png --scale 4", options.threads, options.poster_runs, [&](int threads) {
            return run_once(poster_command(options.programs.before(), deep_view, 4, posters, threads));
        });
    // n one-thread posters at once: what n busy cores give of one.
    print_scaling(
        "ceiling: n copies, --scale 1, 1 thread", options.threads, options.poster_runs,
        [&](int copies) {
            std::vector<Command> commands;
            for (int copy = 0; copy < copies; ++copy)
                commands.push_back(poster_command(options.programs, deep_view, 1, posters, 1,
                                                  "copy-" + std::to_string(copy) + ".png"));
            return run_together(std::move(commands));
        },
        true);
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (argument == "--runs") options.runs = std::max(1, std::atoi(value));
        else if (argument == "--poster-runs") options.poster_runs = std::max(1, std::atoi(value));
        else if (argument == "--only") options.only = orv::bench::split_commas(value);
        else if (argument == "--program") options.programs.orvantis = fs::absolute(value).string();
        else if (argument == "--png") options.programs.png = fs::absolute(value).string();
        else if (argument == "--peer") options.programs.peer = fs::absolute(value).string();
        else if (argument == "--before") {
            options.programs.before_orvantis = (fs::absolute(value) / "orvantis").string();
            options.programs.before_png = (fs::absolute(value) / "orvantis-png").string();
        } else if (argument == "--threads") {
            options.threads.clear();
            for (const std::string& count : orv::bench::split_commas(value))
                options.threads.push_back(std::max(1, std::atoi(count.c_str())));
        } else return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.threads = {1, 2, 4, 8, orv::scan_thread_count()};
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--poster-runs N] [--only renders,posters,efficiency]\n"
                     "          [--threads 1,2,4,8,15] [--program PATH] [--png PATH] [--peer PATH]\n"
                     "          [--before DIR]\n",
                     argv[0]);
        return 2;
    }
    for (const std::string* program : {&options.programs.orvantis, &options.programs.png, &options.programs.peer,
                                       &options.programs.before_orvantis, &options.programs.before_png}) {
        if (!program->empty() && access(program->c_str(), X_OK) != 0) {
            std::fprintf(stderr, "no program at %s\n", program->c_str());
            return 2;
        }
    }
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "orvantis-process-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path directory = pattern;
    // The renders make and remove their graphs; the posters read theirs.
    const fs::path renders = directory / "renders", posters = directory / "posters";
    if (!fs::create_directory(renders, error) || !fs::create_directory(posters, error) ||
        !write_graph(posters, whole_set) || !write_graph(posters, deep_view)) {
        std::fprintf(stderr, "cannot write the graphs in %s\n", directory.c_str());
        return 1;
    }
    std::printf("CPU: %s, %d CPUs for this process; '!' marks a figure with failed runs left out\n",
                orv::bench::cpu_model_name().c_str(), orv::scan_thread_count());
    if (options.wants("renders")) print_renders(options, renders);
    if (options.wants("posters")) print_posters(options, posters);
    if (options.wants("efficiency")) print_efficiency(options, renders, posters);
    fs::remove_all(directory, error);
    return 0;
}
