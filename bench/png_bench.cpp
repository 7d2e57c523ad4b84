// orvantis_png_bench: the serial PNG writer (IndexedPngStream, one thread
// running libpng's deflate) against the parallel one (ParallelPngStream,
// blocks deflated on worker threads) on a poster of real rows: the whole set
// at multiplier 1, 640N x 480N (N = 16 by default: 10240 x 7680). Prints
// numbers only.
//
//   orvantis_png_bench [--scale N] [--threads N,...] [--block KIB,...]
//                      [--repeat N] [--level N] [--window N] [--no-pipeline]
//
// The rows are computed once into memory; then each writer writes them to a
// file in a temporary directory, best of --repeat runs (3 by default): its
// seconds, the raw rows' megabytes per second, the file's size against the
// serial writer's, and the speed-up over the serial writer. The pipeline
// part then times the rows as orvantis-png makes them, computed on all
// threads in order and written as they come: computing alone, with the
// serial writer and with the parallel writer. --window sets the parallel
// writer's blocks in flight (its default: one per thread and two more).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/png_parallel.h"
#include "board/png_writer.h"
#include "render/row_source.h"
#include "render/view_geometry.h"
#include "storage/graph_params.h"

namespace {

const orv::GraphParams whole_set{250, 0, 3.0, -0.5, 0.0};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string cpu_name() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

std::vector<int> parse_list(const std::string& text) {
    std::vector<int> values;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        if (int value = std::atoi(part.c_str()); value > 0) values.push_back(value);
    return values;
}

struct Poster {
    orv::RasterGeometry raster;
    orv::ScanJob job;  // the rows from the top down, on all threads
};

Poster poster_job(int scale) {
    Poster poster;
    poster.raster = orv::raster_geometry(whole_set, scale);
    poster.job.c_re = orv::column_real_parts(poster.raster.x_origin, poster.raster.step, poster.raster.columns);
    const std::vector<double> upward = orv::row_imaginary_parts(poster.raster);
    poster.job.row_c_im.assign(upward.rbegin(), upward.rend());
    poster.job.max_iter = whole_set.max_iter;
    poster.job.threads = orv::scan_thread_count();
    return poster;
}

// A row of counts as the picture's bytes (multiplier 1: the count's low byte).
void to_pixels(const int16_t* counts, std::vector<uint8_t>& row) {
    for (size_t column = 0; column < row.size(); ++column) row[column] = static_cast<uint8_t>(counts[column] & 0xFF);
}

// Writes a picture whose rows `next_row` gives, top row first, with
// `stream`; the file's size, or -1 on failure.
template <typename Stream>
long write_png(Stream& stream, const std::string& path, int width, int height,
               const std::function<const uint8_t*()>& next_row) {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return -1;
    bool ok = stream.start(file, width, height, palette.data(), {{"Software", "orvantis_png_bench"}});
    for (int line = 0; ok && line < height; ++line) ok = stream.write_row(next_row());
    ok = ok && stream.finish();
    long size = ok ? std::ftell(file) : -1;
    if (std::fclose(file) != 0) size = -1;
    if (!ok) (void)std::fprintf(stderr, "writing %s failed: %s\n", path.c_str(), stream.error().c_str());
    return size;
}

struct Timing {
    double seconds = 0.0;
    long bytes = -1;
};

// Best of `repeat` runs of `run` (which gives the file size).
Timing best_of(int repeat, const std::function<long()>& run) {
    Timing best;
    for (int attempt = 0; attempt < repeat; ++attempt) {
        auto start = std::chrono::steady_clock::now();
        long bytes = run();
        double seconds = seconds_since(start);
        if (bytes < 0) return Timing{};
        if (attempt == 0 || seconds < best.seconds) best = Timing{seconds, bytes};
    }
    return best;
}

struct Settings {
    int scale = 16;
    std::vector<int> threads{1, 2, 4, 8, 15};
    std::vector<int> block_kib{256};
    int repeat = 3;
    int level = 6;
    int window = 0;  // blocks in flight; 0: the writer's default
    bool pipeline = true;
};

bool parse_settings(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--scale" && has_value) settings.scale = std::atoi(argv[++i]);
        else if (argument == "--threads" && has_value) settings.threads = parse_list(argv[++i]);
        else if (argument == "--block" && has_value) settings.block_kib = parse_list(argv[++i]);
        else if (argument == "--repeat" && has_value) settings.repeat = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--level" && has_value) settings.level = std::clamp(std::atoi(argv[++i]), 0, 9);
        else if (argument == "--window" && has_value) settings.window = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--no-pipeline") settings.pipeline = false;
        else return false;
    }
    return settings.scale >= 1 && settings.scale <= orv::max_raster_scale && !settings.threads.empty() &&
           !settings.block_kib.empty();
}

orv::ParallelPngOptions parallel_options(const Settings& settings, int threads, int block_kib) {
    orv::ParallelPngOptions options;
    options.threads = threads;
    options.block_bytes = static_cast<size_t>(block_kib) * 1024;
    options.compression_level = settings.level;
    options.blocks_in_flight = settings.window;
    return options;
}

void print_writer(const char* writer, int threads, int block_kib, const Timing& timing, double raw_megabytes,
                  const Timing& serial) {
    if (timing.bytes < 0) {
        std::printf("%-9s %7d %9d  failed\n", writer, threads, block_kib);
        return;
    }
    std::printf("%-9s %7d %9d %9.3f %9.0f %12ld %8.4f %8.2f\n", writer, threads, block_kib, timing.seconds,
                raw_megabytes / timing.seconds, timing.bytes,
                static_cast<double>(timing.bytes) / static_cast<double>(serial.bytes), serial.seconds / timing.seconds);
    (void)std::fflush(stdout);
}

// The writers on rows held in memory.
void time_writers(const Settings& settings, const Poster& poster, const std::vector<uint8_t>& pixels,
                  const std::string& path) {
    const int width = poster.raster.columns, height = poster.raster.rows;
    const double raw_megabytes = static_cast<double>(height) * (width + 1) / 1e6;
    auto rows_from_memory = [&pixels, width] {
        return [&pixels, width, line = size_t{0}]() mutable {
            return pixels.data() + line++ * static_cast<size_t>(width);
        };
    };
    std::printf("%-9s %7s %9s %9s %9s %12s %8s %8s\n", "writer", "threads", "block KiB", "seconds", "MB/s", "bytes",
                "size", "speed-up");
    const Timing serial = best_of(settings.repeat, [&] {
        orv::IndexedPngStream stream;
        return write_png(stream, path, width, height, rows_from_memory());
    });
    print_writer("serial", 1, 0, serial, raw_megabytes, serial);
    for (int block_kib : settings.block_kib)
        for (int threads : settings.threads) {
            const orv::ParallelPngOptions options = parallel_options(settings, threads, block_kib);
            const Timing parallel = best_of(settings.repeat, [&] {
                orv::ParallelPngStream stream(options);
                return write_png(stream, path, width, height, rows_from_memory());
            });
            print_writer("parallel", threads, block_kib, parallel, raw_megabytes, serial);
        }
}

// The rows computed in order on all threads and written as they come.
void time_pipeline(const Settings& settings, const Poster& poster, const std::string& path) {
    const int width = poster.raster.columns, height = poster.raster.rows;
    const int all = poster.job.threads;
    std::printf("\nrows computed on %d threads and written as they come, as orvantis-png does (best of %d)\n", all,
                settings.repeat);
    std::printf("%-26s %9s %12s\n", "", "seconds", "bytes");
    auto computed_rows = [&](orv::RowSource& source, std::vector<uint8_t>& row) {
        return [&source, &row] {
            to_pixels(source.next(), row);
            return row.data();
        };
    };
    const Timing compute_only = best_of(settings.repeat, [&] {
        orv::RowSource source(poster.job);
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int line = 0; line < height; ++line) to_pixels(source.next(), row);
        return 0L;
    });
    std::printf("%-26s %9.3f %12s\n", "computing alone", compute_only.seconds, "-");
    const Timing serial = best_of(settings.repeat, [&] {
        orv::RowSource source(poster.job);
        std::vector<uint8_t> row(static_cast<size_t>(width));
        orv::IndexedPngStream stream;
        return write_png(stream, path, width, height, computed_rows(source, row));
    });
    std::printf("%-26s %9.3f %12ld\n", "with the serial writer", serial.seconds, serial.bytes);
    for (int block_kib : settings.block_kib)
        for (int threads : settings.threads) {
            const orv::ParallelPngOptions options = parallel_options(settings, threads, block_kib);
            int started = 0;
            const Timing parallel = best_of(settings.repeat, [&] {
                orv::RowSource source(poster.job);
                std::vector<uint8_t> row(static_cast<size_t>(width));
                orv::ParallelPngStream stream(options);
                long bytes = write_png(stream, path, width, height, computed_rows(source, row));
                started = std::max(started, stream.threads());
                return bytes;
            });
            std::printf("%-26s %9.3f %12ld  (at most %d threads deflating, %d started; %d KiB blocks)\n",
                        "with the parallel writer", parallel.seconds, parallel.bytes, threads, started, block_kib);
            (void)std::fflush(stdout);
        }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse_settings(argc, argv, settings)) {
        (void)std::fprintf(stderr,
                           "usage: %s [--scale N] [--threads N,...] [--block KIB,...] [--repeat N] [--level N] "
                           "[--window N] [--no-pipeline]\n",
                           argv[0]);
        return 2;
    }
    std::error_code error;
    std::string directory = (std::filesystem::temp_directory_path(error) / "orvantis-png-bench-XXXXXX").string();
    if (mkdtemp(directory.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = directory + "/poster.png";

    Poster poster = poster_job(settings.scale);
    const int width = poster.raster.columns, height = poster.raster.rows;
    std::printf("%s; the whole set at multiplier 1, %d x %d, zlib level %d\n", cpu_name().c_str(), width, height,
                settings.level);
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    {
        orv::RowSource source(poster.job);
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int line = 0; line < height; ++line) {
            to_pixels(source.next(), row);
            std::copy(row.begin(), row.end(), pixels.begin() + static_cast<std::ptrdiff_t>(line) * width);
        }
    }
    std::printf("rows computed into memory in %.3f s on %d threads\n\n", seconds_since(start), poster.job.threads);

    time_writers(settings, poster, pixels, path);
    if (settings.pipeline) time_pipeline(settings, poster, path);
    std::filesystem::remove_all(directory, error);
    return 0;
}
