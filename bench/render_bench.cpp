// orvantis_render_bench: the time of a whole 640 x 480 render through the
// row pipeline (RowSource, as the raster scan uses it) for a few views, with
// every kernel, on one thread and on all threads. Prints numbers only.
//
//   orvantis_render_bench [--view NAME,...] [--kernel NAME,...] [--threads N]
//                         [--repeat N] [--test sum|square] [--all] [--list]
//
// Per view and kernel: seconds for the render, iterations per second (the
// sum of the counts over the time), the speed-up over the reference kernel
// on one thread, and for all threads the parallel efficiency
// t1 / (threads x tN). At the end, per view: reference on one thread, the
// program's kernel on one thread and on all threads, and the geometric mean
// over the views of the all-threads speed-up.
//
// The reference kernel on the views at multiplier 10 takes seconds to tens
// of seconds per render; by default it runs there on all threads only, and
// its one-thread time is estimated from every 8th row (marked '~'). --all
// measures it in full.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "render/kernels.h"
#include "render/row_source.h"

namespace {

using orv::EscapeTest;
using orv::RowKernel;
using orv::RowSource;
using orv::ScanJob;

struct ViewSpec {
    const char* name;
    double centre_re, centre_im, size;
    int16_t max_iter;
};

const ViewSpec views[] = {
    {"full-250", -0.5, 0.0, 3.0, 250},
    {"full-2500", -0.5, 0.0, 3.0, 2500},
    {"deep-250", -0.743643887037151, 0.131825904205330, 1e-9, 250},
    {"deep-2500", -0.743643887037151, 0.131825904205330, 1e-9, 2500},
    {"interior-250", -0.2, 0.0, 0.5, 250},
    {"interior-2500", -0.2, 0.0, 0.5, 2500},
    // Orbits that repeat only after the limit (a minibrot of period 78),
    // and orbits that become periodic late, after 500 to 8000 steps.
    {"minibrot-2500", -0.74364417201296329, 0.1318253973950327, 1e-6, 2500},
    {"late-cycles-2500", -1.7686, 0.0, 0.004, 2500},
};

// The scan of a new graph: the geometry of parameter entry, all 480 rows
// from the bottom.
ScanJob view_job(const ViewSpec& view, const RowKernel& kernel, int threads, EscapeTest test) {
    double step = static_cast<double>(static_cast<long double>(view.size) / 480.0L);
    double x_origin =
        static_cast<double>(static_cast<long double>(view.centre_re) - static_cast<long double>(step) * 320.0L);
    ScanJob job;
    job.c_re = orv::column_real_parts(x_origin, step);
    job.first_c_im =
        static_cast<double>(static_cast<long double>(view.centre_im) - static_cast<long double>(step) * 240.0L);
    job.step = step;
    job.rows = 480;
    job.max_iter = view.max_iter;
    job.test = test;
    job.kernel = &kernel;
    job.threads = threads;
    return job;
}

struct Timing {
    double seconds = 0.0;  // for the whole render (estimated when sampled)
    long long iterations = 0;
    bool sampled = false;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole render through RowSource: construction, every row in order, and
// destruction, as the raster scan sees it. Best of `repeat`, fewer when a
// render takes long, more (up to a second in all) when it is short, so that
// other load on the machine disturbs the figure less.
Timing time_render(const ScanJob& job, int repeat) {
    Timing best;
    double total = 0.0;
    for (int attempt = 0; attempt < repeat || (attempt < 20 && total < 1.0); ++attempt) {
        auto start = std::chrono::steady_clock::now();
        long long iterations = 0;
        {
            RowSource source(job);
            for (int row = 0; row < job.rows; ++row) {
                const int16_t* counts = source.next();
                for (int column = 0; column < orv::row_length; ++column) iterations += counts[column];
            }
        }
        double seconds = seconds_since(start);
        total += seconds;
        if (attempt == 0 || seconds < best.seconds) best = Timing{seconds, iterations, false};
        if (seconds > 2.0) break;
    }
    return best;
}

// One thread over every 8th row of the view, scaled to the whole render.
Timing time_sampled(const ScanJob& job) {
    constexpr int stride = 8;
    ScanJob one_row = job;
    one_row.rows = 1;
    one_row.threads = 1;
    Timing timing;
    timing.sampled = true;
    auto start = std::chrono::steady_clock::now();
    double c_im = job.first_c_im;
    for (int row = 0; row < job.rows; ++row) {
        if (row % stride == 0) {
            one_row.first_c_im = c_im;
            RowSource source(one_row);
            const int16_t* counts = source.next();
            for (int column = 0; column < orv::row_length; ++column) timing.iterations += counts[column];
        }
        c_im = orv::extended_add(c_im, job.step);
    }
    timing.seconds = seconds_since(start) * stride;
    timing.iterations *= stride;
    return timing;
}

bool wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

void print_usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--view NAME,...] [--kernel NAME,...] [--threads N] [--repeat N]\n"
                 "          [--test sum|square] [--all] [--list]\n",
                 program);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> only_views, only_kernels;
    int all_threads = orv::scan_thread_count();
    int repeat = 3;
    bool full_reference = false;
    EscapeTest test = EscapeTest::sum;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == "--view" && has_value) {
            only_views = orv::bench::split_commas(argv[++i]);
        } else if (argument == "--kernel" && has_value) {
            only_kernels = orv::bench::split_commas(argv[++i]);
        } else if (argument == "--threads" && has_value) {
            all_threads = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--repeat" && has_value) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--test" && has_value) {
            test = std::strcmp(argv[++i], "square") == 0 ? EscapeTest::square : EscapeTest::sum;
        } else if (argument == "--all") {
            full_reference = true;
        } else if (argument == "--list") {
            for (const ViewSpec& view : views) std::printf("view   %s\n", view.name);
            for (int k = 0; k < orv::kernel_count(); ++k) std::printf("kernel %s\n", orv::kernel_at(k).name);
            return 0;
        } else {
            print_usage(argv[0]);
            return 2;
        }
    }

    for (const std::string& name : only_views) {
        bool known = std::any_of(std::begin(views), std::end(views),
                                 [&](const ViewSpec& view) { return name == view.name; });
        if (!known) {
            std::fprintf(stderr, "no view named %s (--list shows them)\n", name.c_str());
            return 2;
        }
    }
    for (const std::string& name : only_kernels) {
        bool known = false;
        for (int k = 0; k < orv::kernel_count(); ++k) known = known || name == orv::kernel_at(k).name;
        if (!known) {
            std::fprintf(stderr, "no kernel named %s on this CPU (--list shows them)\n", name.c_str());
            return 2;
        }
    }

    // The summary follows the kernel the program uses, or the fastest of
    // those picked with --kernel (the table lists them slowest first).
    const RowKernel* summary_kernel = &orv::fastest_kernel();
    if (!wanted(only_kernels, summary_kernel->name)) {
        for (int k = 0; k < orv::kernel_count(); ++k)
            if (wanted(only_kernels, orv::kernel_at(k).name)) summary_kernel = &orv::kernel_at(k);
    }
    const RowKernel& program_kernel = *summary_kernel;
    std::printf("whole 640 x 480 renders through the row pipeline; %s test; all threads = %d; "
                "summary kernel = %s; CPU: %s\n",
                test == EscapeTest::square ? "square" : "sum", all_threads, program_kernel.name,
                orv::bench::cpu_model_name().c_str());
    std::printf("%-16s %-13s %7s %10s %10s %9s %10s\n", "view", "kernel", "threads", "seconds", "Mit/s", "speed-up",
                "efficiency");

    struct Summary {
        const char* view;
        double reference_one = 0.0, program_one = 0.0, program_all = 0.0;
        bool reference_sampled = false;
    };
    std::vector<Summary> summaries;

    for (const ViewSpec& view : views) {
        if (!wanted(only_views, view.name)) continue;
        Summary summary{view.name};
        for (int k = 0; k < orv::kernel_count(); ++k) {
            const RowKernel& kernel = orv::kernel_at(k);
            bool is_reference = &kernel == &orv::reference_kernel();
            // The reference is always timed on one thread: every speed-up is measured against it.
            if (!wanted(only_kernels, kernel.name) && !is_reference) continue;
            double one_thread = 0.0;
            for (int threads : {1, all_threads}) {
                if (threads == all_threads && threads == 1 && one_thread > 0.0) break;
                if (threads > 1 && !wanted(only_kernels, kernel.name)) break;
                Timing timing;
                ScanJob job = view_job(view, kernel, threads, test);
                if (is_reference && threads == 1 && view.max_iter > 250 && !full_reference) timing = time_sampled(job);
                else timing = time_render(job, repeat);
                if (threads == 1) one_thread = timing.seconds;
                if (is_reference && threads == 1) {
                    summary.reference_one = timing.seconds;
                    summary.reference_sampled = timing.sampled;
                }
                if (&kernel == &program_kernel) {
                    if (threads == 1) summary.program_one = timing.seconds;
                    if (threads == all_threads) summary.program_all = timing.seconds;
                }

                char speed_up[32] = "-", efficiency[32] = "-";
                if (summary.reference_one > 0.0)
                    std::snprintf(speed_up, sizeof speed_up, "%.2f", summary.reference_one / timing.seconds);
                if (threads > 1)
                    std::snprintf(efficiency, sizeof efficiency, "%.2f", one_thread / (threads * timing.seconds));
                std::printf("%-16s %-13s %7d %9.3f%s %10.1f %9s %10s\n", view.name, kernel.name, threads,
                            timing.seconds, timing.sampled ? "~" : " ",
                            static_cast<double>(timing.iterations) / timing.seconds / 1e6, speed_up, efficiency);
                std::fflush(stdout);
            }
        }
        summaries.push_back(summary);
    }

    if (summaries.empty()) return 0;
    std::printf("\nsummary (seconds; kernel %s; all threads = %d)\n", program_kernel.name, all_threads);
    std::printf("%-16s %12s %12s %12s %11s %9s\n", "view", "reference/1", "kernel/1", "kernel/all", "efficiency",
                "speed-up");
    double log_sum = 0.0;
    int counted = 0;
    for (const Summary& summary : summaries) {
        if (summary.program_one <= 0.0 || summary.program_all <= 0.0) {
            std::printf("%-16s %11.3f%s %12s %12s\n", summary.view, summary.reference_one,
                        summary.reference_sampled ? "~" : " ", "-", "-");
            continue;
        }
        double speed_up = summary.reference_one / summary.program_all;
        double efficiency = summary.program_one / (all_threads * summary.program_all);
        std::printf("%-16s %11.3f%s %12.3f %12.3f %11.2f %9.1f\n", summary.view, summary.reference_one,
                    summary.reference_sampled ? "~" : " ", summary.program_one, summary.program_all, efficiency,
                    speed_up);
        log_sum += std::log(speed_up);
        ++counted;
    }
    if (counted > 0)
        std::printf("geometric mean over %d views of the all-threads speed-up over the reference on one thread: "
                    "%.1f\n",
                    counted, std::exp(log_sum / counted));
    return 0;
}
