// orvantis_deep_bench: the deep engine side by side with the
// straightforward MPFR iteration, with fractalnow's multiple precision and
// with our exact standard kernels, on deep views at 1e-30, 1e-100 and
// 1e-300 with a minibrot at the centre and off it. Prints numbers only.
//
//   orvantis_deep_bench [--view NAME,...] [--scale N,...] [--threads N]
//                       [--test sum|square] [--samples N] [--peer-width W]
//                       [--peer-full] [--no-peer] [--engine-only] [--list]
//
// Per view and scale (640N x 480N):
//   engine     seconds for the whole picture through DeepRowSource on all
//              threads (the reference orbit and table included), the sum of
//              the counts per second and per core, and the nanoseconds a
//              core spends per iteration (flat across depths: the cost
//              follows the iterations, not the bits); the pixels the fast
//              kernels could not be sure of (computed again in double-double)
//              and those left to MPFR;
//   mpfr       the straightforward MPFR iteration on one thread (at the
//              engine's direct precision), timed on --samples pixels and
//              estimated for the picture ('~'), and the engine's speed-up;
//   fractalnow `fractalnow -l mp -i 1` (every pixel computed, its own
//              bailout of 2, the same limit and precision) on all threads,
//              at --peer-width columns of the same view (64 by default,
//              estimated for the picture, '~'; --peer-full renders it
//              whole), and the engine's speed-up; on the first scale only.
// Then the agreement: the samples where MPFR gives the same count at the
// direct precision and 64 bits more, and how many of them the engine
// matches; and the exact standard kernels' rates on a standard view.
// --engine-only measures the engine alone, for timing whole runs.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/deep_engine.h"
#include "render/deep_rows.h"
#include "render/kernels.h"
#include "render/row_source.h"

namespace {

using orv::DeepEngine;
using orv::DeepView;
using orv::EscapeTest;

// The seahorse-valley minibrots of the tests' seahorse views, deeper: nuclei
// near the Misiurewicz point -0.77568376... + 0.13646736...i found by
// Newton's method in MPFR (periods 792, 2897 and 8949), and the same views
// with the centre a quarter of the size right and 0.18 of it up. The m
// views are the tests' views near -0.10109636... + 0.95628651...i (periods
// 122, 405 and 1218), for measuring the agreement on more pixels.
struct BenchView {
    const char* name;
    const char *re, *im, *size;
    int32_t limit;
    bool standard;  // measured unless --view names others
};

const BenchView views[] = {
    {"30-centre", "-0.775683768009053676895362694094498412072268454598",
     "0.136467368294690164249219293967989980107835891781", "1e-30", 20000, true},
    {"30-off", "-0.775683768009053676895362694094248412072268454598",
     "0.136467368294690164249219293968169980107835891781", "1e-30", 20000, true},
    {"100-centre",
     "-0.77568376800905379746948350393474104572824650461579808038982651705304837857845832401508234331777480194570086"
     "7164074550069",
     "0.136467368294690124733274409617848765197772111592468255549256892221494892625340188687350575626780644871799989"
     "524771745806",
     "1e-100", 50000, true},
    {"100-off",
     "-0.77568376800905379746948350393474104572824650461579808038982651705304837857845832401508234331777480192070086"
     "7164074550069",
     "0.136467368294690124733274409617848765197772111592468255549256892221494892625340188687350575626780644889799989"
     "524771745806",
     "1e-100", 50000, true},
    {"300-centre",
     "-0.77568376800905379746948350393474104572824650461580039479495200140066601722281958989488315936878225502825229"
     "66890509725089429917908046373793750649482771530376229364263862819305850641465407767607189137107232859849298246"
     "3170522363467529095664048742815220298745906943243510361594056366971700250774421839022997460337773252933",
     "0.136467368294690124733274409617848765197772111592467696407800195400835665974815500875448611244178656625706823"
     "05975983600990246939255110814982775378114542565463514719671245394554884684911409026226463498347297202437729978"
     "319432335380355168738897934300007563205925291869519408526745371517434208673000110122076689379473301706",
     "1e-300", 300000, true},
    {"300-off",
     "-0.77568376800905379746948350393474104572824650461580039479495200140066601722281958989488315936878225502825229"
     "66890509725089429917908046373793750649482771530376229364263862819305850641465407767607189137107232859849298246"
     "3170522363467529095664048742815220298745906943243510361594056366971700250774421838997997460337773252933",
     "0.136467368294690124733274409617848765197772111592467696407800195400835665974815500875448611244178656625706823"
     "05975983600990246939255110814982775378114542565463514719671245394554884684911409026226463498347297202437729978"
     "319432335380355168738897934300007563205925291869519408526745371517434208673000110140076689379473301706",
     "1e-300", 300000, true},
    {"m30-centre", "-0.10109636384562206566068446566826789780010460", "0.95628651080914178808575829935301175740729052",
     "1e-30", 20000, false},
    {"m30-off", "-0.10109636384562206566068446566801789780010460", "0.95628651080914178808575829935319175740729052",
     "1e-30", 20000, false},
    {"m100-centre",
     "-0.10109636384562216102578544573862256546380544282625269059084357180446586024332911584124274721954242787191231"
     "8549853",
     "0.956286510809141500771096057729977435809833336510532937315758365718681382057644253753723791309326968225594087"
     "767171",
     "1e-100", 20000, false},
    {"m100-off",
     "-0.10109636384562216102578544573862256546380544282625269059084357180446586024332911584124274721954242784691231"
     "8549853",
     "0.956286510809141500771096057729977435809833336510532937315758365718681382057644253753723791309326968243594087"
     "767171",
     "1e-100", 20000, false},
    {"m300-centre",
     "-0.10109636384562216102578544573862256546380544282625348387693117766078084074047058427482121981051677903340453"
     "19085567411939715461442609118823557039076802692009168449008254559801694596629714718712940631904811915537012242"
     "2004742352524599910818389985944329231989605251767227872973598436273797036846092112143383464595582",
     "0.956286510809141500771096057729977435809833336510529170034314321500524659065716732526978410787339807204344472"
     "49264692843667524065674657226562008157197437030194765075872871697906295201542116413570347728816614509407596350"
     "210560172382374298223696507248575914312746046700160872738983479505285223251243954714133461586104",
     "1e-300", 20000, false},
    {"m300-off",
     "-0.10109636384562216102578544573862256546380544282625348387693117766078084074047058427482121981051677903340453"
     "19085567411939715461442609118823557039076802692009168449008254559801694596629714718712940631904811915537012242"
     "2004742352524599910818389985944329231989605251767227872973598436273797036846092112118383464595582",
     "0.956286510809141500771096057729977435809833336510529170034314321500524659065716732526978410787339807204344472"
     "49264692843667524065674657226562008157197437030194765075872871697906295201542116413570347728816614509407596350"
     "210560172382374298223696507248575914312746046700160872738983479505285223251243954732133461586104",
     "1e-300", 20000, false},
};

struct Options {
    std::vector<const BenchView*> views;
    std::vector<int> scales{1, 4};
    int threads = orv::scan_thread_count();
    EscapeTest test = EscapeTest::sum;
    int samples = 48;
    int peer_width = 64;
    bool peer_full = false;
    bool peer = true;
    bool engine_only = false;  // no MPFR samples, peer or standard kernels
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string cpu_name() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

std::vector<std::string> split(const char* text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    return parts;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto takes_value = [&] { return value != nullptr && (++i, true); };
        if (std::strcmp(arg, "--list") == 0) {
            for (const BenchView& view : views)
                std::printf("%-12s size %-6s limit %6d%s\n", view.name, view.size, view.limit,
                            view.standard ? "" : "  (only with --view)");
            std::exit(0);
        } else if (std::strcmp(arg, "--view") == 0 && takes_value()) {
            for (const std::string& name : split(value))
                for (const BenchView& view : views)
                    if (name == view.name) options.views.push_back(&view);
        } else if (std::strcmp(arg, "--scale") == 0 && takes_value()) {
            options.scales.clear();
            for (const std::string& scale : split(value)) options.scales.push_back(std::atoi(scale.c_str()));
        } else if (std::strcmp(arg, "--threads") == 0 && takes_value()) {
            options.threads = std::max(1, std::atoi(value));
        } else if (std::strcmp(arg, "--test") == 0 && takes_value()) {
            options.test = value[0] == 's' ? EscapeTest::square : EscapeTest::sum;
        } else if (std::strcmp(arg, "--samples") == 0 && takes_value()) {
            options.samples = std::max(1, std::atoi(value));
        } else if (std::strcmp(arg, "--peer-width") == 0 && takes_value()) {
            options.peer_width = std::max(16, std::atoi(value));
        } else if (std::strcmp(arg, "--peer-full") == 0) {
            options.peer_full = true;
        } else if (std::strcmp(arg, "--no-peer") == 0) {
            options.peer = false;
        } else if (std::strcmp(arg, "--engine-only") == 0) {
            options.engine_only = true;
            options.peer = false;
        } else {
            std::fprintf(stderr, "usage: orvantis_deep_bench [--view NAME,...] [--scale N,...] [--threads N] "
                                 "[--test sum|square] [--samples N] [--peer-width W] [--peer-full] [--no-peer] "
                                 "[--engine-only] [--list]\n");
            return false;
        }
    }
    if (options.views.empty())
        for (const BenchView& view : views)
            if (view.standard) options.views.push_back(&view);
    return true;
}

// The whole picture, as a scan takes it, and what the engine reports.
struct EngineRun {
    double seconds = 0;
    orv::DeepStats stats;
    std::vector<int32_t> counts;  // row by row from the top
    std::unique_ptr<DeepEngine> engine;
};

EngineRun run_engine(const DeepView& view, int scale, int threads) {
    EngineRun run;
    const auto start = std::chrono::steady_clock::now();
    std::string problem;
    run.engine = DeepEngine::prepare(view, scale, problem, nullptr, threads);
    if (!run.engine) {
        std::fprintf(stderr, "cannot prepare the view: %s\n", problem.c_str());
        std::exit(1);
    }
    orv::DeepScan scan;
    scan.engine = run.engine.get();
    scan.first_row = run.engine->rows() - 1;
    scan.rows = run.engine->rows();
    scan.threads = threads;
    const size_t columns = static_cast<size_t>(run.engine->columns());
    run.counts.resize(columns * static_cast<size_t>(run.engine->rows()));
    orv::DeepRowSource source(scan);
    while (const int32_t* row = source.next())
        std::copy(row, row + columns, run.counts.begin() + static_cast<long>(source.row() * columns));
    run.seconds = seconds_since(start);
    run.stats = source.stats();
    return run;
}

// The samples: a grid over the picture, the same pixels at every scale's
// grid of its own.
std::vector<std::pair<int, int>> sample_pixels(const DeepEngine& engine, int samples) {
    std::vector<std::pair<int, int>> pixels;
    const int side = std::max(1, static_cast<int>(std::lround(std::sqrt(samples * 4.0 / 3.0))));
    const int rows = std::max(1, samples / side);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < side; ++i)
            pixels.emplace_back((2 * i + 1) * engine.columns() / (2 * side), (2 * j + 1) * engine.rows() / (2 * rows));
    return pixels;
}

struct MpfrRun {
    double seconds_per_pixel = 0;
    double iterations_per_second = 0;
    int samples = 0, settled = 0, agree = 0;
};

// The straightforward iteration on this thread at the engine's direct
// precision (timed), then at 64 bits more (the agreement's second opinion).
MpfrRun run_mpfr(const EngineRun& run, int samples) {
    MpfrRun mpfr;
    const DeepEngine& engine = *run.engine;
    const auto pixels = sample_pixels(engine, samples);
    mpfr.samples = static_cast<int>(pixels.size());
    std::vector<int32_t> first;
    double iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [x, y] : pixels) {
        first.push_back(engine.direct_count(x, y, engine.direct_precision()));
        iterations += first.back();
    }
    const double seconds = seconds_since(start);
    mpfr.seconds_per_pixel = seconds / static_cast<double>(pixels.size());
    mpfr.iterations_per_second = iterations / seconds;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto [x, y] = pixels[i];
        if (engine.direct_count(x, y, engine.direct_precision() + 64) != first[i]) continue;
        ++mpfr.settled;
        const int32_t fast =
            run.counts[static_cast<size_t>(y) * static_cast<size_t>(engine.columns()) + static_cast<size_t>(x)];
        if (fast == first[i]) ++mpfr.agree;
    }
    return mpfr;
}

bool fractalnow_installed() { return std::system("command -v fractalnow >/dev/null 2>&1") == 0; }

// fractalnow -l mp on all threads at `width` columns of the view: seconds,
// or a negative number when it did not run.
double run_fractalnow(const BenchView& view, int width, int threads, long precision) {
    char directory[] = "/tmp/orvantis-deep-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) return -1;
    const std::string dir = directory;
    const double size = std::strtod(view.size, nullptr);
    {
        std::ofstream fractal(dir + "/view.fractal");
        fractal << "F075\nMANDELBROT\n"
                << view.re << " " << view.im << " " << size * 4.0 / 3.0 << " " << size << "\n"
                << "2 " << view.limit << "\n";
        std::ofstream rendering(dir + "/view.render");
        rendering << "R075\n1 0x0\nITERATIONCOUNT\nDISCRETE\nIDENTITY\n1 0\n0 0x0 1 0xFFFFFF\n";
    }
    const std::string command = "fractalnow -q -j " + std::to_string(threads) + " -l mp -L " +
                                std::to_string(precision) + " -i 1 -x " + std::to_string(width) + " -f " + dir +
                                "/view.fractal -r " + dir + "/view.render -o " + dir + "/view.ppm";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = seconds_since(start);
    const std::string cleanup = "rm -rf " + dir;
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return status == 0 ? seconds : -1;
}

struct Agreement {
    std::string view;
    int scale = 1, samples = 0, settled = 0, agree = 0;
};

// What the goals are measured by: the slowest 640 x 480 view at 1e-100
// and the smallest speed-up over fractalnow.
struct Goals {
    double slowest_100 = 0;
    double least_over_peer = 0;
};

void print_header(int threads) {
    std::printf("%-11s %5s %7s %6s | %8s %8s %7s %8s %6s | %9s %7s | %10s %7s\n", "view", "scale", "limit", "ref",
                "engine s", "Giter/s", "ns/it/c", "careful", "mpfr", "mpfr 1t s", "x", "fractalnow", "x");
    std::printf("%-11s %5s %7s %6s | %8s %8s %7s %8s %6s | %9s %7s | %10s %7s\n", "", "", "", "", "", "", "", "", "",
                "", "", ("-j " + std::to_string(threads)).c_str(), "");
}

void bench_view(const BenchView& bench, int scale, const Options& options, bool with_peer,
                std::vector<Agreement>& agreements, Goals& goals) {
    const DeepView view{bench.re, bench.im, bench.size, bench.limit, options.test};
    const EngineRun run = run_engine(view, scale, options.threads);
    const MpfrRun mpfr = options.engine_only ? MpfrRun{} : run_mpfr(run, options.samples);
    const double pixels = static_cast<double>(run.engine->columns()) * run.engine->rows();
    const double iterations = static_cast<double>(run.stats.iterations);
    const double per_core = iterations / run.seconds / options.threads;
    const double mpfr_seconds = mpfr.seconds_per_pixel * pixels;
    std::printf("%-11s %5d %7d %6lld | %8.3f %8.2f %7.3f %8lld %6lld |", bench.name, scale, bench.limit,
                static_cast<long long>(run.engine->reference_length()), run.seconds, iterations / run.seconds / 1e9,
                1e9 / per_core, static_cast<long long>(run.stats.careful), static_cast<long long>(run.stats.flagged));
    if (options.engine_only) {
        std::printf(" %9s %7s |", "-", "-");
    } else {
        std::printf(" ~%8.1f %7.0f |", mpfr_seconds, mpfr_seconds / run.seconds);
    }
    if (with_peer) {
        const int width = options.peer_full ? run.engine->columns()
                                            : std::min(options.peer_width, run.engine->columns());
        const double peer = run_fractalnow(bench, width, options.threads, run.engine->direct_precision());
        const double estimate = peer * static_cast<double>(run.engine->columns()) / width *
                                static_cast<double>(run.engine->columns()) / width;
        if (peer < 0) {
            std::printf(" %10s %7s", "failed", "");
        } else {
            std::printf(" %s%9.1f %7.0f", width == run.engine->columns() ? " " : "~", estimate, estimate / run.seconds);
            const double over = estimate / run.seconds;
            goals.least_over_peer = goals.least_over_peer == 0 ? over : std::min(goals.least_over_peer, over);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
    if (!options.engine_only) agreements.push_back({bench.name, scale, mpfr.samples, mpfr.settled, mpfr.agree});
    if (scale == 1 && std::strcmp(bench.size, "1e-100") == 0 && bench.limit == 50000)
        goals.slowest_100 = std::max(goals.slowest_100, run.seconds);
}

void print_goals(const Goals& goals, int threads) {
    std::printf("\ngoals:\n");
    if (goals.slowest_100 > 0)
        std::printf("  640 x 480 at 1e-100, limit 50000: %.3f s on %d threads (goal: under 2 s on 15 cores)\n",
                    goals.slowest_100, threads);
    if (goals.least_over_peer > 0)
        std::printf("  over fractalnow -l mp: at least %.0fx (goal: 100x)\n", goals.least_over_peer);
}

// Our exact standard kernels on a standard view (the boundary view of
// orvantis_bench at multiplier 10), one core.
void bench_standard_kernels() {
    const double centre_re = -0.743643887037151, centre_im = 0.131825904205330, size = 1e-9;
    const double step = static_cast<double>(static_cast<long double>(size) / 480.0L);
    const double x_origin = static_cast<double>(static_cast<long double>(centre_re) - 320.0L * step);
    const std::vector<double> c_re = orv::column_real_parts(x_origin, step);
    const double bottom = static_cast<double>(static_cast<long double>(centre_im) - 240.0L * step);
    std::printf("\nexact standard kernels, one core, view deep-boundary (1e-9, limit 2500):\n");
    for (const orv::RowKernel* kernel : {&orv::reference_kernel(), &orv::fastest_kernel()}) {
        std::vector<int16_t> counts(c_re.size());
        double iterations = 0;
        const auto start = std::chrono::steady_clock::now();
        // The reference kernel on every 8th row.
        const int stride = kernel == &orv::reference_kernel() ? 8 : 1;
        for (int row = 0; row < 480; row += stride) {
            const double c_im =
                static_cast<double>(static_cast<long double>(bottom) + row * static_cast<long double>(step));
            kernel->counts(c_re.data(), static_cast<int>(c_re.size()), c_im, 2500, EscapeTest::sum, counts.data());
            for (int16_t count : counts) iterations += count;
        }
        const double seconds = seconds_since(start);
        std::printf("  %-14s %8.3f Giter/s  %7.3f ns/iteration\n", kernel->name, iterations / seconds / 1e9,
                    1e9 * seconds / iterations);
    }
}

void print_agreement(const std::vector<Agreement>& agreements) {
    std::printf("\nagreement with MPFR on sampled pixels (settled: the same count at the direct precision and 64 bits "
                "more):\n");
    std::printf("  %-11s %5s %8s %8s %8s %8s\n", "view", "scale", "samples", "settled", "agree", "share");
    int settled = 0, agree = 0;
    for (const Agreement& a : agreements) {
        std::printf("  %-11s %5d %8d %8d %8d %7.2f%%\n", a.view.c_str(), a.scale, a.samples, a.settled, a.agree,
                    a.settled > 0 ? 100.0 * a.agree / a.settled : 100.0);
        settled += a.settled;
        agree += a.agree;
    }
    std::printf("  %-11s %5s %8s %8d %8d %7.2f%%\n", "all", "", "", settled, agree,
                settled > 0 ? 100.0 * agree / settled : 100.0);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    std::printf("CPU: %s, %d threads; deep kernel %s; escape test %s\n\n", cpu_name().c_str(), options.threads,
                orv::deep_fastest_kernel().name, options.test == EscapeTest::square ? "square" : "sum");
    const bool peer = options.peer && fractalnow_installed();
    if (options.peer && !peer)
        std::printf("fractalnow is not installed: apt-get install fractalnow to measure it (--no-peer skips it)\n\n");
    print_header(options.threads);
    std::vector<Agreement> agreements;
    Goals goals;
    for (int scale : options.scales) {
        if (scale < 1 || scale > 16) continue;
        for (const BenchView* view : options.views)
            bench_view(*view, scale, options, peer && scale == options.scales.front(), agreements, goals);
    }
    if (!options.engine_only) {
        print_agreement(agreements);
        bench_standard_kernels();
    }
    print_goals(goals, options.threads);
    return 0;
}
