// orvantis_precision_bench: how long a standard picture stays true as its
// view gets finer. A standard graph keeps its coordinates in doubles (the
// columns and rows reached by repeated addition of the step) and iterates
// in extended precision; this tool renders views of its own that way and
// compares every pixel with the count MPFR gives at the pixel's exact point
// (centre + offset x size / 480, iterated with enough bits that the count
// is the true one), beside the distance between neighbouring pixels in
// units in the last place of the view's largest coordinate. It prints a
// table and never passes or fails.
//
//   orvantis_precision_bench [--stride N] [--multiplier M] [--threads N]
//                            [--sizes 1e-9,1e-10,...] [--points NAME,...]
//                            [--png DIRECTORY]
//
// --stride N compares every Nth row only (all 640 columns of it; the
// coordinates of every row and column are checked whatever the stride);
// --png writes, for each view, the standard picture and the reference
// beside each other (rows not sampled are black).
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "board/png_writer.h"
#include "palette/palette.h"
#include "palette/palette_choice.h"
#include "render/count_colour.h"
#include "render/deep_decimal.h"
#include "render/deep_direct.h"
#include "render/kernels.h"
#include "render/row_source.h"
#include "render/view_geometry.h"
#include "storage/graph_params.h"

namespace {

using orv::ExactNumber;

// Points on the boundary of the set with detail at every scale
// (Misiurewicz points, rounded to doubles), at several distances from 0.
struct Point {
    const char* name;
    double re, im;
};
const Point points[] = {
    {"m0.36", 0.35517924578197722810, 0.06035333451164784792},
    {"m0.74", 0.41964337760708056628, 0.60629072920719936926},
    {"m0.96", -0.10109636384562216103, 0.95628651080914150077},
    {"i", 0.0, 1.0},
    {"m1.54", -1.54368901269207636157, 0.0},
    {"tip", -2.0, 0.0},
};

struct Options {
    int stride = 4;
    int multiplier = 2;
    int threads = 0;
    std::vector<double> sizes = {1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    std::vector<std::string> point_names;
    std::string png_directory;
};

struct Comparison {
    double ulps = 0.0;          // neighbouring pixels apart, in units in the last place
    double column_shift = 0.0;  // largest distance of a column from its exact place, in pixels
    double row_shift = 0.0;     // the same for the rows
    double stretch = 0.0;       // grid_quality's: how far the spacing of the grid departs from the step
    bool degraded = false;      // the program announces the view
    int equal_columns = 0;      // neighbouring columns with the same coordinate
    int equal_rows = 0;
    long pixels = 0, differing = 0;  // pixels compared; those whose colour differs
};

// How far the coordinates lie from their exact places, in pixels.
double largest_shift(const std::vector<double>& coordinates, double centre, const ExactNumber& exact_step,
                     int first_offset) {
    double largest = 0.0;
    const ExactNumber exact_centre = ExactNumber::from_double(centre);
    for (size_t i = 0; i < coordinates.size(); ++i) {
        const ExactNumber exact = exact_centre + exact_step * ExactNumber(first_offset + static_cast<long>(i));
        const double shift = ((ExactNumber::from_double(coordinates[i]) - exact) / exact_step).to_double();
        largest = std::max(largest, std::fabs(shift));
    }
    return largest;
}

int equal_neighbours(const std::vector<double>& coordinates) {
    int equal = 0;
    for (size_t i = 1; i < coordinates.size(); ++i) equal += coordinates[i] == coordinates[i - 1] ? 1 : 0;
    return equal;
}

// The two pictures of one view (screen rows, top first), for --png.
struct Pictures {
    std::vector<uint8_t> standard, reference;
};

Comparison compare_view(const orv::GraphParams& params, const Options& options, Pictures& pictures) {
    using namespace orv;
    const RasterGeometry raster = raster_geometry(params, 1);
    const std::vector<double> c_re = column_real_parts(raster.x_origin, raster.step);
    const std::vector<double> c_im_upward = row_imaginary_parts(raster);
    Comparison result;
    result.ulps = neighbour_distance_ulps(raster);
    const ExactNumber exact_step = ExactNumber::from_double(params.size) / ExactNumber(raster_rows);
    if (params.size != 0.0) {
        result.column_shift = largest_shift(c_re, params.re_center, exact_step, -centre_column_offset);
        result.row_shift = largest_shift(c_im_upward, params.im_center, exact_step, -centre_row_offset);
    }
    const GridQuality quality = grid_quality(raster);
    result.stretch = quality.stretch;
    result.degraded = quality.degraded;
    result.equal_columns = equal_neighbours(c_re);
    result.equal_rows = equal_neighbours(c_im_upward);

    const int16_t scaling = static_cast<int16_t>(options.multiplier);
    // Enough bits for the finest offsets and a wide margin for the iteration.
    const long precision = 128 + static_cast<long>(-std::log2(std::fabs(params.size) + 1e-300));
    pictures.standard.assign(static_cast<size_t>(raster_columns) * raster_rows, 0);
    pictures.reference = pictures.standard;
    std::vector<int> rows;
    for (int y = bottom_row; y >= 0; y -= options.stride) rows.push_back(y);
    std::atomic<size_t> next{0};
    std::atomic<long> differing{0};
    auto work = [&] {
        std::vector<int16_t> counts(static_cast<size_t>(raster_columns));
        for (size_t at = next++; at < rows.size(); at = next++) {
            const int y = rows[at];
            reference_kernel().counts(c_re.data(), raster_columns, c_im_upward[static_cast<size_t>(bottom_row - y)],
                                      params.max_iter, EscapeTest::sum, counts.data());
            const ExactNumber im = ExactNumber::from_double(params.im_center) +
                                   exact_step * ExactNumber(bottom_row - y - centre_row_offset);
            long row_differing = 0;
            for (int x = 0; x < raster_columns; ++x) {
                const ExactNumber re = ExactNumber::from_double(params.re_center) +
                                       exact_step * ExactNumber(x - centre_column_offset);
                const auto truth =
                    static_cast<int16_t>(deep_direct_count(re, im, params.max_iter, EscapeTest::sum, precision));
                const uint8_t standard = colour_of_count(counts[static_cast<size_t>(x)], scaling).stored;
                const uint8_t reference = colour_of_count(truth, scaling).stored;
                const size_t pixel = static_cast<size_t>(y) * raster_columns + static_cast<size_t>(x);
                pictures.standard[pixel] = standard;
                pictures.reference[pixel] = reference;
                row_differing += standard != reference ? 1 : 0;
            }
            differing += row_differing;
        }
    };
    const int threads = options.threads > 0 ? options.threads : scan_thread_count();
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    result.pixels = static_cast<long>(rows.size()) * raster_columns;
    result.differing = differing;
    return result;
}

// The standard picture on the left, the reference on the right.
void write_pictures(const std::string& path, const Pictures& pictures) {
    using namespace orv;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return;
    }
    // A gradient that goes round its colours three times shows the bands of
    // low counts far better than the default colours.
    Palette palette = default_palette();
    std::string problem;
    (void)apply_palette_choice("spectrum", palette, problem);
    const PaletteBytes colours = palette_to_bytes(palette);
    IndexedPngStream png;
    std::vector<uint8_t> row(static_cast<size_t>(2 * raster_columns + 8), colour_white);
    bool written = png.start(file, static_cast<int>(row.size()), raster_rows, colours.data());
    for (int y = 0; y < raster_rows && written; ++y) {
        const size_t at = static_cast<size_t>(y) * raster_columns;
        std::copy_n(pictures.standard.begin() + static_cast<long>(at), raster_columns, row.begin());
        std::copy_n(pictures.reference.begin() + static_cast<long>(at), raster_columns,
                    row.begin() + raster_columns + 8);
        written = png.write_row(row.data());
    }
    written = written && png.finish();
    if (std::fclose(file) != 0 || !written) (void)std::fprintf(stderr, "%s: not written\n", path.c_str());
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        const bool has_value = at + 1 < argc;
        if (argument == "--stride" && has_value) options.stride = std::max(1, std::atoi(argv[++at]));
        else if (argument == "--multiplier" && has_value) options.multiplier = std::clamp(std::atoi(argv[++at]), 1, 10);
        else if (argument == "--threads" && has_value) options.threads = std::atoi(argv[++at]);
        else if (argument == "--png" && has_value) options.png_directory = argv[++at];
        else if (argument == "--points" && has_value) options.point_names = orv::bench::split_commas(argv[++at]);
        else if (argument == "--sizes" && has_value) {
            options.sizes.clear();
            for (const std::string& size : orv::bench::split_commas(argv[++at]))
                options.sizes.push_back(std::stod(size));
        } else {
            (void)std::fprintf(stderr, "usage: orvantis_precision_bench [--stride N] [--multiplier M] [--threads N] "
                                       "[--sizes S,...] [--points NAME,...] [--png DIRECTORY]\n");
            return false;
        }
    }
    return true;
}

bool chosen(const Options& options, const char* name) {
    return options.point_names.empty() ||
           std::find(options.point_names.begin(), options.point_names.end(), name) != options.point_names.end();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    std::printf("CPU: %s\n", orv::bench::cpu_model_name().c_str());
    std::printf("standard renders (sum test, multiplier %d) against MPFR at the exact pixel points, one row in %d\n\n",
                options.multiplier, options.stride);
    std::printf("%-6s %5s %8s %9s %8s %9s %9s %6s %6s %8s %7s\n", "point", "|c|", "size", "ulps/px", "stretch%",
                "col.shift", "row.shift", "eq.col", "eq.row", "differ%", "notice");
    for (const Point& point : points) {
        if (!chosen(options, point.name)) continue;
        for (double size : options.sizes) {
            orv::GraphParams params;
            params.re_center = point.re;
            params.im_center = point.im;
            params.size = size;
            params.max_iter = orv::limit_for_multiplier(static_cast<int16_t>(options.multiplier));
            Pictures pictures;
            const Comparison result = compare_view(params, options, pictures);
            std::printf("%-6s %5.2f %8.2g %9.2f %8.2f %9.2f %9.2f %6d %6d %8.2f %7s\n", point.name,
                        std::hypot(point.re, point.im), size, result.ulps, 100.0 * result.stretch, result.column_shift,
                        result.row_shift, result.equal_columns, result.equal_rows,
                        100.0 * static_cast<double>(result.differing) / static_cast<double>(result.pixels),
                        result.degraded ? "yes" : "-");
            (void)std::fflush(stdout);
            if (!options.png_directory.empty()) {
                char name[96];
                (void)std::snprintf(name, sizeof name, "/%s-%.0e.png", point.name, size);
                write_pictures(options.png_directory + name, pictures);
            }
        }
    }
    return 0;
}
