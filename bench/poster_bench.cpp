// orvantis_poster_bench: the whole-process time and peak memory of
// `orvantis-png --scale N` on a stored graph of a deep boundary view at
// multiplier 10, against the straightforward kernel on one thread. Prints
// numbers only.
//
//   orvantis_poster_bench [--scale N,...] [--threads N] [--repeat N] [--stride N]
//                         [--png PATH] [--memory] [--no-reference]
//
// Per scale: the wall-clock seconds of the whole program (start-up, reading
// the graph, computing, compressing and writing the PNG), best of --repeat
// runs (3 by default) so that other load on the machine disturbs the figure
// less, its CPU seconds and peak resident set, and the estimate for the reference kernel on one
// thread: every stride-th row of the finer raster (by default about 120
// rows) computed by the reference kernel and the time scaled to all rows
// (marked '~'), as orvantis_render_bench does. The speed-up is that estimate
// over the whole-process time.
//
// --memory runs every scale from 1 to 16 on a view of the whole set at
// multiplier 1 (quick, with the detail and compression of a real picture)
// and prints the peak resident set of each.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "render/kernels.h"
#include "render/row_source.h"
#include "render/view_geometry.h"
#include "storage/graph_params.h"

namespace {

struct View {
    const char* name;
    orv::GraphParams params;
};

const View deep_view{"deep", {2500, 0, 1e-9, -0.743643887037151, 0.131825904205330}};
const View whole_set_view{"whole", {250, 0, 3.0, -0.5, 0.0}};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A graph with its record and no rows in `directory`: everything is computed.
bool write_graph(const std::filesystem::path& directory, const View& view) {
    orv::RecordBytes record = orv::encode_record(view.params);
    std::FILE* prm = std::fopen((directory / (std::string(view.name) + ".prm")).c_str(), "wb");
    std::FILE* grf = std::fopen((directory / (std::string(view.name) + ".grf")).c_str(), "wb");
    bool ok = prm != nullptr && grf != nullptr && std::fwrite(record.data(), 1, record.size(), prm) == record.size();
    if (prm != nullptr) ok = std::fclose(prm) == 0 && ok;
    if (grf != nullptr) ok = std::fclose(grf) == 0 && ok;
    return ok;
}

struct ProcessRun {
    int status = -1;
    double wall = 0.0, cpu = 0.0;  // seconds
    long peak_kib = 0;
};

// The program in `directory` with its output thrown away; `threads` 0
// leaves the thread count to the program.
ProcessRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, int threads) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string thread_setting = std::to_string(threads);
    ProcessRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (threads > 0) setenv("ORVANTIS_THREADS", thread_setting.c_str(), 1);
        else unsetenv("ORVANTIS_THREADS");
        unsetenv("ORVANTIS_KERNEL");
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.wall = seconds_since(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kib = usage.ru_maxrss;
    return run;
}

struct Estimate {
    double seconds = 0.0;
    long long iterations = 0;
};

// The kernel on one thread over every stride-th row of the finer raster,
// scaled to the whole picture.
Estimate estimate_one_thread(const orv::GraphParams& params, int scale, int stride, const orv::RowKernel& kernel) {
    orv::RasterGeometry raster = orv::raster_geometry(params, scale);
    std::vector<double> c_im = orv::row_imaginary_parts(raster);
    orv::ScanJob job;
    job.c_re = orv::column_real_parts(raster.x_origin, raster.step, raster.columns);
    for (int row = 0; row < raster.rows; row += stride) job.row_c_im.push_back(c_im[static_cast<size_t>(row)]);
    job.max_iter = params.max_iter;
    job.kernel = &kernel;
    job.threads = 1;
    Estimate estimate;
    auto start = std::chrono::steady_clock::now();
    orv::RowSource source(job);
    while (const int16_t* counts = source.next())
        for (int column = 0; column < raster.columns; ++column) estimate.iterations += counts[column];
    double sampled_rows = static_cast<double>(job.row_c_im.size());
    estimate.seconds = seconds_since(start) * raster.rows / sampled_rows;
    estimate.iterations = static_cast<long long>(static_cast<double>(estimate.iterations) * raster.rows / sampled_rows);
    return estimate;
}

std::vector<int> parse_scales(const std::string& text) {
    std::vector<int> scales;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) scales.push_back(std::atoi(part.c_str()));
    return scales;
}

std::string program_beside_this_one() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("orvantis-png") : (self.parent_path() / "orvantis-png").string();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> scales{4, 16};
    int threads = 0;
    int stride = 0;
    int repeat = 3;
    bool memory = false, reference = true;
    std::string program = program_beside_this_one();
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == "--scale" && has_value) {
            scales = parse_scales(argv[++i]);
        } else if (argument == "--threads" && has_value) {
            threads = std::max(0, std::atoi(argv[++i]));
        } else if (argument == "--repeat" && has_value) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--stride" && has_value) {
            stride = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--png" && has_value) {
            program = std::filesystem::absolute(argv[++i]).string();  // the runs start in another directory
        } else if (argument == "--memory") {
            memory = true;
        } else if (argument == "--no-reference") {
            reference = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--scale N,...] [--threads N] [--repeat N] [--stride N] [--png PATH] "
                         "[--memory] [--no-reference]\n",
                         argv[0]);
            return 2;
        }
    }
    for (int scale : scales) {
        if (scale < 1 || scale > orv::max_raster_scale) {
            std::fprintf(stderr, "scales run from 1 to %d\n", orv::max_raster_scale);
            return 2;
        }
    }
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no program at %s (--png PATH names it)\n", program.c_str());
        return 2;
    }

    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error) / "orvantis-poster-bench-XXXXXX";
    std::string pattern = directory.string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    directory = pattern;
    if (!write_graph(directory, deep_view) || !write_graph(directory, whole_set_view)) {
        std::fprintf(stderr, "cannot write the graphs in %s\n", directory.c_str());
        return 1;
    }

    const int all_threads = threads > 0 ? threads : orv::scan_thread_count();
    int status = 0;
    if (memory) {
        std::printf("peak resident set of orvantis-png --scale N, view of the whole set at multiplier 1, %d threads\n",
                    all_threads);
        std::printf("%5s %13s %9s %10s\n", "scale", "pixels", "seconds", "peak MiB");
        for (int scale = 1; scale <= orv::max_raster_scale; ++scale) {
            ProcessRun run = run_program(program, directory, {"--force", "--scale", std::to_string(scale), "whole"},
                                         threads);
            if (run.status != 0) status = 1;
            std::printf("%5d %6d x %-5d %9.3f %10.1f%s\n", scale, 640 * scale, 480 * scale, run.wall,
                        static_cast<double>(run.peak_kib) / 1024.0, run.status == 0 ? "" : "  (failed)");
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::printf("orvantis-png --scale N of centre %.15g + %.15gi, size %g, multiplier %d (sum test), whole process "
                "(best of %d), %d threads, kernel %s\n",
                deep_view.params.re_center, deep_view.params.im_center, deep_view.params.size,
                deep_view.params.max_iter / 250, repeat, all_threads, orv::fastest_kernel().name);
    std::printf("%5s %13s %10s %10s %9s %13s %10s %9s\n", "scale", "pixels", "seconds", "cpu s", "peak MiB",
                "reference/1", "G iter", "speed-up");
    for (int scale : scales) {
        ProcessRun run;
        for (int attempt = 0; attempt < repeat; ++attempt) {
            ProcessRun next = run_program(program, directory, {"--force", "--scale", std::to_string(scale), "deep"},
                                          threads);
            if (attempt == 0 || next.status != 0 || next.wall < run.wall) run = next;
            if (next.status != 0) break;
        }
        if (run.status != 0) {
            std::printf("%5d orvantis-png failed with status %d\n", scale, run.status);
            status = 1;
            continue;
        }
        Estimate estimate;
        if (reference) {
            int rows = 480 * scale;
            estimate = estimate_one_thread(deep_view.params, scale, stride > 0 ? stride : std::max(1, rows / 120),
                                           orv::reference_kernel());
        }
        char reference_text[32] = "-", iterations_text[32] = "-", speed_up[32] = "-";
        if (reference) {
            std::snprintf(reference_text, sizeof reference_text, "%.1f~", estimate.seconds);
            std::snprintf(iterations_text, sizeof iterations_text, "%.1f",
                          static_cast<double>(estimate.iterations) / 1e9);
            std::snprintf(speed_up, sizeof speed_up, "%.1f", estimate.seconds / run.wall);
        }
        std::printf("%5d %6d x %-5d %10.3f %10.2f %9.1f %13s %10s %9s\n", scale, 640 * scale, 480 * scale, run.wall,
                    run.cpu, static_cast<double>(run.peak_kib) / 1024.0, reference_text, iterations_text, speed_up);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(directory, error);
    return status;
}
