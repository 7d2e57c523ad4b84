// orvantis_bench: iterations per second on one core for every kernel of
// this CPU, and for the plain-double yardsticks, on a few 640 x 480 views.
// Iterations are the sum of the counts, the steps the definition takes; a
// kernel with cycle detection takes fewer and shows the rate it achieves.
//
//   orvantis_bench [--test sum|square] [--kernel NAME] [--view NAME] [--budget SECONDS]
//
// Slow kernels render every 2nd, 4th, ... row so that a view stays within the
// time budget; the stride is printed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/plain_double_kernel.h"
#include "bench/view_render.h"
#include "render/kernels.h"

namespace {

using orv::EscapeTest;
using orv::bench::ViewSpec;

const ViewSpec views[] = {
    {"full-250", -0.5, 0.0, 3.0, 250},
    {"full-2500", -0.5, 0.0, 3.0, 2500},
    {"deep-boundary", -0.743643887037151, 0.131825904205330, 1e-9, 2500},
    {"interior", -0.2, 0.0, 0.5, 2500},
    {"minibrot", -0.74364417201296329, 0.1318253973950327, 1e-6, 2500},
    {"late-cycles", -1.7686, 0.0, 0.004, 2500},
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Measurement {
    double rate;     // iterations per second
    double seconds;  // for the rendered rows
    int stride;
    long long iterations;
};

Measurement measure(const orv::bench::ViewCoordinates& view, orv::RowCountsFunction kernel, int16_t max_iter,
                    EscapeTest test, double budget) {
    // A sample of rows first, to choose the stride.
    auto start = std::chrono::steady_clock::now();
    orv::bench::render_view(view, kernel, max_iter, test, 32);
    double estimate = seconds_since(start) * 32.0;
    int stride = 1;
    while (stride < 32 && estimate / stride > budget) stride *= 2;
    Measurement best{0.0, 0.0, stride, 0};
    for (int repeat = 0; repeat < 3; ++repeat) {
        start = std::chrono::steady_clock::now();
        long long iterations = orv::bench::render_view(view, kernel, max_iter, test, stride);
        double seconds = seconds_since(start);
        double rate = static_cast<double>(iterations) / seconds;
        if (rate > best.rate) best = Measurement{rate, seconds, stride, iterations};
        if (seconds * (repeat + 2) > budget * 2) break;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    EscapeTest test = EscapeTest::sum;
    std::string only_kernel, only_view;
    double budget = 1.0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == "--test" && has_value) {
            test = std::strcmp(argv[++i], "square") == 0 ? EscapeTest::square : EscapeTest::sum;
        } else if (argument == "--kernel" && has_value) {
            only_kernel = argv[++i];
        } else if (argument == "--view" && has_value) {
            only_view = argv[++i];
        } else if (argument == "--budget" && has_value) {
            budget = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--test sum|square] [--kernel NAME] [--view NAME] [--budget SECONDS]\n",
                         argv[0]);
            return 2;
        }
    }

    struct Candidate {
        const char* name;
        orv::RowCountsFunction counts;
    };
    std::vector<Candidate> candidates;
    for (int k = 0; k < orv::kernel_count(); ++k)
        candidates.push_back({orv::kernel_at(k).name, orv::kernel_at(k).counts});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        candidates.push_back({"plain-double-avx2 (not exact)", orv::bench::plain_double_avx2_counts});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        candidates.push_back({"plain-double-avx512 (not exact)", orv::bench::plain_double_avx512_counts});

    std::printf("escape test: %s, one thread; rate = sum of counts / time\n",
                test == EscapeTest::square ? "square" : "sum");
    std::printf("%-15s %-30s %12s %10s %7s %14s\n", "view", "kernel", "Mit/s/core", "ms/view", "stride", "iterations");
    for (const ViewSpec& view_spec : views) {
        if (!only_view.empty() && only_view != view_spec.name) continue;
        auto view = orv::bench::view_coordinates(view_spec.centre_re, view_spec.centre_im, view_spec.size);
        for (const Candidate& candidate : candidates) {
            if (!only_kernel.empty() && only_kernel != candidate.name) continue;
            Measurement m = measure(view, candidate.counts, view_spec.max_iter, test, budget);
            std::printf("%-15s %-30s %12.1f %10.1f %7d %14lld\n", view_spec.name, candidate.name, m.rate / 1e6,
                        m.seconds * 1e3 * m.stride, m.stride, m.iterations * m.stride);
            std::fflush(stdout);
        }
    }
    return 0;
}
