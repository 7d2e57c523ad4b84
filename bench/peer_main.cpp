// orvantis_peer: the plain-double peer of the whole-process benchmarks. It
// renders a view with the plain-double AVX2 yardstick (not exact: products
// and sums rounded to double at once) on all the CPUs of this process and
// writes what it found, the way a plain renderer would, so that its process
// costs (start-up, threads, output) compare with the program's.
//
//   orvantis_peer RE IM SIZE MULTIPLIER SCALE OUT
//
// SCALE 1 writes the 640 x 480 raster, bottom row first, one byte per pixel
// (count / multiplier), in one write at the end; a larger SCALE writes an
// indexed PNG of 640 SCALE x 480 SCALE pixels, top row first, with libpng's
// default settings, compressed on the main thread while the others compute
// the rows after. ORVANTIS_THREADS=N sets the computing threads.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/plain_double_kernel.h"
#include "render/row_source.h"

namespace {

struct PeerView {
    double centre_re = 0.0, centre_im = 0.0, size = 0.0;
    int multiplier = 1;
    int scale = 1;
    int columns() const { return 640 * scale; }
    int rows() const { return 480 * scale; }
    double step() const { return size / rows(); }
    // Row 0 is the top row.
    double row_im(int row) const { return centre_im + (rows() / 2 - 1 - row) * step(); }
};

std::vector<double> column_re(const PeerView& view) {
    std::vector<double> c_re(static_cast<size_t>(view.columns()));
    for (int column = 0; column < view.columns(); ++column)
        c_re[static_cast<size_t>(column)] = view.centre_re + (column - view.columns() / 2) * view.step();
    return c_re;
}

void row_pixels(const PeerView& view, const std::vector<double>& c_re, int row, int16_t* counts, uint8_t* pixels) {
    const auto max_iter = static_cast<int16_t>(250 * view.multiplier);
    orv::bench::plain_double_avx2_counts(c_re.data(), view.columns(), view.row_im(row), max_iter, orv::EscapeTest::sum,
                                         counts);
    for (int column = 0; column < view.columns(); ++column)
        pixels[column] = static_cast<uint8_t>(counts[column] / view.multiplier & 0xFF);
}

// The whole raster on every thread at once (rows claimed from a counter),
// then one write, bottom row first.
bool write_raster(const PeerView& view, int threads, const char* path) {
    const std::vector<double> c_re = column_re(view);
    std::vector<uint8_t> raster(static_cast<size_t>(view.columns()) * static_cast<size_t>(view.rows()));
    std::atomic<int> next_row{0};
    auto work = [&] {
        std::vector<int16_t> counts(static_cast<size_t>(view.columns()));
        for (int row = next_row++; row < view.rows(); row = next_row++) {
            const auto bottom_up = static_cast<size_t>(view.rows() - 1 - row);
            row_pixels(view, c_re, row, counts.data(), raster.data() + bottom_up * static_cast<size_t>(view.columns()));
        }
    };
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < threads; ++helper) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(raster.data(), 1, raster.size(), file) == raster.size();
    return std::fclose(file) == 0 && written;
}

// Rows computed ahead by the workers into a ring of slots, taken in order by
// the main thread, which compresses them.
struct RowRing {
    std::mutex mutex;
    std::condition_variable room;      // workers: a slot is free
    std::condition_variable finished;  // the writer: the row it waits for is done
    int window = 0;
    int next_claim = 0;
    int next_written = 0;
    std::vector<char> done;  // per row
};

void compute_rows(const PeerView& view, const std::vector<double>& c_re, RowRing& ring, std::vector<uint8_t>& slots) {
    std::vector<int16_t> counts(static_cast<size_t>(view.columns()));
    std::unique_lock<std::mutex> lock(ring.mutex);
    for (;;) {
        ring.room.wait(lock, [&] { return ring.next_claim < ring.next_written + ring.window; });
        const int row = ring.next_claim++;
        if (row >= view.rows()) return;
        lock.unlock();
        const auto slot = static_cast<size_t>(row % ring.window) * static_cast<size_t>(view.columns());
        row_pixels(view, c_re, row, counts.data(), slots.data() + slot);
        lock.lock();
        ring.done[static_cast<size_t>(row)] = 1;
        if (row == ring.next_written) ring.finished.notify_one();
    }
}

bool write_png_rows(png_structp png, const PeerView& view, RowRing& ring, std::vector<uint8_t>& slots) {
    for (int row = 0; row < view.rows(); ++row) {
        {
            std::unique_lock<std::mutex> lock(ring.mutex);
            ring.finished.wait(lock, [&] { return ring.done[static_cast<size_t>(row)] != 0; });
        }
        png_write_row(png, slots.data() + static_cast<size_t>(row % ring.window) * static_cast<size_t>(view.columns()));
        {
            std::lock_guard<std::mutex> lock(ring.mutex);
            ++ring.next_written;
        }
        ring.room.notify_one();
    }
    ring.room.notify_all();  // workers past the last row leave
    return true;
}

bool write_png(const PeerView& view, int threads, const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        (void)std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(view.columns()), static_cast<png_uint_32>(view.rows()), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours(256);
    for (int entry = 0; entry < 256; ++entry) {
        const auto level = static_cast<png_byte>(entry);
        colours[static_cast<size_t>(entry)] = png_color{level, static_cast<png_byte>(255 - level), level};
    }
    png_set_PLTE(png, info, colours.data(), 256);
    png_write_info(png, info);

    const std::vector<double> c_re = column_re(view);
    RowRing ring;
    ring.window = 8 * threads;
    ring.done.assign(static_cast<size_t>(view.rows()), 0);
    std::vector<uint8_t> slots(static_cast<size_t>(ring.window) * static_cast<size_t>(view.columns()));
    std::vector<std::thread> workers;
    for (int worker = 0; worker < threads; ++worker)
        workers.emplace_back([&] { compute_rows(view, c_re, ring, slots); });
    write_png_rows(png, view, ring, slots);
    for (std::thread& worker : workers) worker.join();
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s RE IM SIZE MULTIPLIER SCALE OUT\n", argv[0]);
        return 2;
    }
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        std::fprintf(stderr, "%s: this CPU has no AVX2 and FMA\n", argv[0]);
        return 2;
    }
    PeerView view;
    view.centre_re = std::atof(argv[1]);
    view.centre_im = std::atof(argv[2]);
    view.size = std::atof(argv[3]);
    view.multiplier = std::clamp(std::atoi(argv[4]), 1, 10);
    view.scale = std::clamp(std::atoi(argv[5]), 1, 16);
    const int asked = orv::parse_thread_count(std::getenv("ORVANTIS_THREADS"));
    const int threads = asked > 0 ? asked : orv::scan_thread_count();
    const bool written = view.scale == 1 ? write_raster(view, threads, argv[6]) : write_png(view, threads, argv[6]);
    if (!written) std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[6]);
    return written ? 0 : 1;
}
