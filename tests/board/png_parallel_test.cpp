// ParallelPngStream: the pictures it writes read back pixel for pixel (with
// libpng, and with a strict reading of the chunks and the zlib stream of its
// own), with the serial writer's header, palette and text chunks; failed
// writes, misuse and early stops come back as errors without hanging; the
// blocks in flight stay bounded.
#include "board/png_parallel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/png_writer.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace orv {
namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* row(int line) const { return pixels.data() + static_cast<size_t>(line) * width; }
};

// Smooth bands (long matches, also across block seams), a repeating pattern
// and a patch of noise (literals), so that every kind of deflate block shows.
Picture test_picture(int width, int height) {
    Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t value = static_cast<uint8_t>((x / 7 + y / 3) & 0xFF);
            if ((x + y) % 5 == 0) value = static_cast<uint8_t>(x * y);
            if (x > width / 2 && y > height / 2) value = static_cast<uint8_t>(noise >> 24);
            picture.pixels[static_cast<size_t>(y) * width + x] = value;
        }
    return picture;
}

std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    return palette;
}

const std::vector<PngText> test_texts{{"Title", "blocks"}, {"Software", "test"}};

template <typename Stream>
bool write_picture(Stream& stream, const std::string& path, const Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::vector<uint8_t> palette = test_palette();
    bool ok = stream.start(file, picture.width, picture.height, palette.data(), test_texts);
    for (int line = 0; ok && line < picture.height; ++line) ok = stream.write_row(picture.row(line));
    ok = ok && stream.finish();
    return std::fclose(file) == 0 && ok;
}

uint32_t big_endian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// A strict reading beside libpng's: every chunk's CRC, IEND last with
// nothing after it, the IDAT data one zlib stream that inflates to exactly
// the filtered rows (zlib checks the Adler-32) and ends with the last IDAT.
// Gives the bytes before the first IDAT and the inflated rows.
struct StrictReading {
    std::vector<uint8_t> before_image;
    std::vector<uint8_t> filtered_rows;
    int idat_chunks = 0;
};

void read_strictly(const std::vector<uint8_t>& file, StrictReading& reading) {
    ASSERT_GE(file.size(), 8u);
    std::vector<uint8_t> stream;
    size_t at = 8;
    bool ended = false;
    while (at < file.size()) {
        ASSERT_FALSE(ended) << "bytes after IEND";
        ASSERT_LE(at + 12, file.size());
        const uint32_t length = big_endian(&file[at]);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        EXPECT_EQ(crc32(0, &file[at + 4], length + 4), big_endian(data + length)) << type;
        if (type == "IDAT") {
            if (reading.idat_chunks++ == 0) reading.before_image.assign(file.data(), file.data() + at);
            stream.insert(stream.end(), data, data + length);
        }
        ended = type == "IEND";
        at += 12 + length;
    }
    ASSERT_TRUE(ended);
    z_stream inflater{};
    ASSERT_EQ(inflateInit(&inflater), Z_OK);
    std::vector<uint8_t> out(size_t{64} * 1024);
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        inflater.next_out = out.data();
        inflater.avail_out = static_cast<uInt>(out.size());
        result = inflate(&inflater, Z_NO_FLUSH);
        reading.filtered_rows.insert(reading.filtered_rows.end(), out.data(), inflater.next_out);
    }
    EXPECT_EQ(result, Z_STREAM_END) << (inflater.msg != nullptr ? inflater.msg : "");
    EXPECT_EQ(inflater.avail_in, 0u) << "data after the end of the zlib stream";
    inflateEnd(&inflater);
}

class ParallelPngTest : public test::TemporaryDirectoryTest {};

struct LayoutCase {
    const char* what;
    int width, height, threads;
    size_t block_bytes;
};

TEST_F(ParallelPngTest, ReadsBackPixelForPixelWithTheSerialWritersHeader) {
    const LayoutCase cases[] = {
        {"a screen on the calling thread", 640, 480, 1, 0},
        {"a screen on four threads", 640, 480, 4, 0},
        {"one pixel", 1, 1, 8, 0},
        {"blocks smaller than the history they are primed with", 37, 1000, 3, 100},
        {"a row per block on more threads than rows", 3000, 9, 15, 1},
        {"a short last block", 2000, 333, 2, 70000},
    };
    for (const LayoutCase& layout : cases) {
        SCOPED_TRACE(layout.what);
        const Picture picture = test_picture(layout.width, layout.height);
        ParallelPngOptions options;
        options.threads = layout.threads;
        if (layout.block_bytes > 0) options.block_bytes = layout.block_bytes;
        ParallelPngStream parallel(options);
        IndexedPngStream serial;
        ASSERT_TRUE(write_picture(parallel, "parallel.png", picture)) << parallel.error();
        ASSERT_TRUE(write_picture(serial, "serial.png", picture)) << serial.error();

        std::optional<test::IndexedPicture> read = test::read_indexed_png("parallel.png");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->width, picture.width);
        EXPECT_EQ(read->height, picture.height);
        EXPECT_EQ(read->pixels, picture.pixels);
        EXPECT_EQ(read->palette, test_palette());
        EXPECT_EQ(read->texts.at("Title"), "blocks");

        StrictReading strict, reference;
        read_strictly(test::read_bytes("parallel.png"), strict);
        read_strictly(test::read_bytes("serial.png"), reference);
        EXPECT_EQ(strict.before_image, reference.before_image);
        EXPECT_EQ(strict.filtered_rows, reference.filtered_rows);  // filter byte 0 before every row
        if (layout.block_bytes == 1) {
            EXPECT_EQ(strict.idat_chunks, layout.height);
        }
    }
}

TEST_F(ParallelPngTest, AFailedWriteIsAnErrorAndTheStreamIsSpent) {
    const Picture picture = test_picture(4000, 200);
    const std::vector<uint8_t> palette = test_palette();
    for (int threads : {1, 4}) {
        for (bool buffered : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (buffered ? " threads, buffered" : " threads, unbuffered"));
            std::FILE* full = std::fopen("/dev/full", "wb");
            if (full == nullptr) {
                GTEST_SKIP() << "no /dev/full";
            }
            if (!buffered) {
                ASSERT_EQ(std::setvbuf(full, nullptr, _IONBF, 0), 0);
            }
            ParallelPngOptions options;
            options.threads = threads;
            options.block_bytes = 20000;
            ParallelPngStream stream(options);
            int failure_errno = 0;  // errno just after the step that failed, as the picture tool reads it
            auto step = [&failure_errno](bool result) {
                if (!result) failure_errno = errno;
                return result;
            };
            bool ok = step(stream.start(full, picture.width, picture.height, palette.data(), test_texts));
            EXPECT_EQ(ok, buffered);  // unbuffered, the signature fails at once
            for (int line = 0; ok && line < picture.height; ++line) ok = step(stream.write_row(picture.row(line)));
            ok = ok && step(stream.finish());
            EXPECT_FALSE(ok);
            EXPECT_TRUE(std::ferror(full));
            EXPECT_EQ(failure_errno, ENOSPC);
            EXPECT_FALSE(stream.error().empty());
            EXPECT_FALSE(stream.write_row(picture.row(0)));
            EXPECT_FALSE(stream.finish());
            std::fclose(full);
        }
    }
}

TEST_F(ParallelPngTest, MisuseIsRefused) {
    const Picture picture = test_picture(16, 3);
    const std::vector<uint8_t> palette = test_palette();
    std::FILE* file = std::fopen("picture.png", "wb");
    ASSERT_NE(file, nullptr);

    ParallelPngStream unstarted;
    EXPECT_FALSE(unstarted.write_row(picture.row(0)));
    EXPECT_EQ(unstarted.error(), "the picture was not started");

    ParallelPngStream no_size;
    EXPECT_FALSE(no_size.start(file, 0, 3, palette.data()));

    ParallelPngOptions row_blocks;
    row_blocks.threads = 2;
    row_blocks.block_bytes = 1;
    ParallelPngStream short_one(row_blocks);
    ASSERT_TRUE(short_one.start(file, picture.width, picture.height, palette.data()));
    ASSERT_TRUE(short_one.write_row(picture.row(0)));
    EXPECT_FALSE(short_one.finish());
    EXPECT_EQ(short_one.error(), "rows are missing");

    ParallelPngStream long_one(2);
    ASSERT_TRUE(long_one.start(file, picture.width, picture.height, palette.data()));
    for (int line = 0; line < picture.height; ++line) ASSERT_TRUE(long_one.write_row(picture.row(line)));
    EXPECT_FALSE(long_one.write_row(picture.row(0)));
    EXPECT_EQ(long_one.error(), "more rows than the picture has");
    std::fclose(file);
}

// The workers are held up before every block until released: write_row()
// must stop taking rows once the window is full, and go on when released.
TEST_F(ParallelPngTest, TheProducerWaitsWhenTheWindowIsFull) {
    std::mutex mutex;
    std::condition_variable released_changed;
    bool released = false;
    ParallelPngOptions options;
    options.threads = 2;
    options.block_bytes = 1;  // a row per block
    options.blocks_in_flight = 3;
    options.before_deflate = [&](int) {
        std::unique_lock lock(mutex);
        released_changed.wait(lock, [&] { return released; });
    };
    const Picture picture = test_picture(100, 40);
    const std::vector<uint8_t> palette = test_palette();
    std::FILE* file = std::fopen("picture.png", "wb");
    ASSERT_NE(file, nullptr);
    ParallelPngStream stream(options);
    ASSERT_TRUE(stream.start(file, picture.width, picture.height, palette.data()));
    std::atomic<int> rows_offered{0};
    bool ok = true;
    std::thread producer([&] {
        for (int line = 0; ok && line < picture.height; ++line) {
            ++rows_offered;
            ok = stream.write_row(picture.row(line));
        }
        ok = ok && stream.finish();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Three blocks in flight and the fourth waiting for room.
    EXPECT_EQ(rows_offered.load(), 4);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_changed.notify_all();
    producer.join();
    std::fclose(file);
    EXPECT_TRUE(ok) << stream.error();
    std::optional<test::IndexedPicture> read = test::read_indexed_png("picture.png");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->pixels, picture.pixels);
}

// A caller that stops part way (a signal, an error of its own) destroys the
// stream with blocks queued and being deflated; that must neither hang nor
// leak (the sanitizer build checks the latter).
TEST_F(ParallelPngTest, StoppingPartWayFreesEverything) {
    const Picture picture = test_picture(3000, 300);
    const std::vector<uint8_t> palette = test_palette();
    std::FILE* file = std::fopen("picture.png", "wb");
    ASSERT_NE(file, nullptr);
    for (int threads : {1, 3}) {
        ParallelPngOptions options;
        options.threads = threads;
        options.block_bytes = 10000;
        options.before_deflate = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
        ParallelPngStream stream(options);
        ASSERT_TRUE(stream.start(file, picture.width, picture.height, palette.data()));
        for (int line = 0; line < picture.height / 2; ++line) ASSERT_TRUE(stream.write_row(picture.row(line)));
    }
    std::fclose(file);
}

}  // namespace
}  // namespace orv
