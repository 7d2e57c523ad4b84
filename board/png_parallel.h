// ParallelPngStream: an indexed PNG written row by row from the top, as
// IndexedPngStream writes it, with the compression spread over threads so
// that a large picture is not held up by one thread deflating it.
//
// The rows are gathered into blocks of whole rows (each row behind its
// filter byte, 0: no filter, as libpng writes an indexed picture). Each
// block is deflated by a worker on its own, primed with the 32 KiB that
// precede it so that matches reach back across the seam, and ends on a
// sync flush (the last block on the stream's end); the pieces, written in
// order, make one zlib stream whose Adler-32 is combined from the blocks'
// own. The calling thread writes each piece as an IDAT chunk, in order,
// once it and every piece before it are done (looking whenever it hands a
// block over, and at finish()). The header, the palette and the text chunks
// are those of IndexedPngStream, byte for byte.
//
// Memory is bounded: about one block per thread is in flight, and
// write_row() waits for the oldest to be written when that many are. Only
// the calling thread writes to the file. With one thread the blocks are
// deflated on the calling thread and no thread is started.
//
// Call order and failures as IndexedPngStream: start(), write_row() once per
// row from the top, finish(); a step that fails returns false, error() says
// why (a failed write, a full disk: ferror() on the file and errno tell
// more), and the stream is spent. Memory that runs out throws
// std::bad_alloc, as any allocation does, whether on the calling thread or
// in a worker (the stream is then spent too); threads that cannot be
// started, or get no memory for their compressor, only make fewer threads.
// Destroying the stream at any point stops and joins its threads (each
// finishes at most the block it holds) and frees everything; the file is
// the caller's to flush, close or discard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/png_writer.h"

namespace orv {

struct ParallelPngOptions {
    // Threads deflating, at most (started as the blocks come faster than
    // those there are deflate them); 1: the calling thread alone.
    int threads = 1;
    // Bytes of filtered rows per block (whole rows, at least one).
    // 256 KiB keeps the file within about 1 % of the serial writer's.
    size_t block_bytes = size_t{256} * 1024;
    // Blocks started and not yet written, at most; 0: one per thread and two
    // more, so that each thread has a block while the oldest is written.
    int blocks_in_flight = 0;
    int compression_level = 6;  // zlib's, 0 to 9; 6 is libpng's default
    // Called on the deflating thread just before block `block` (0 first) is
    // deflated; for tests that hold the workers up.
    std::function<void(int block)> before_deflate;
};

class ParallelPngStream {
public:
    ParallelPngStream() : ParallelPngStream(ParallelPngOptions{}) {}
    explicit ParallelPngStream(ParallelPngOptions options);
    // The defaults with this many threads deflating.
    explicit ParallelPngStream(int threads);
    ~ParallelPngStream();
    ParallelPngStream(const ParallelPngStream&) = delete;
    ParallelPngStream& operator=(const ParallelPngStream&) = delete;

    [[nodiscard]] bool start(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                             const std::vector<PngText>& texts = {});
    [[nodiscard]] bool write_row(const uint8_t* row);
    [[nodiscard]] bool finish();
    const std::string& error() const { return error_; }
    int rows_written() const { return rows_written_; }
    // The threads that deflated: the workers started, or 1 for the calling
    // thread alone.
    int threads() const;

    struct State;  // the blocks, the workers and libpng, kept out of this header

private:
    bool start_picture(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                       const std::vector<PngText>& texts);
    bool take_row(const uint8_t* row);
    bool finish_picture();
    bool fail(const std::string& why);
    [[noreturn]] void spend_and_rethrow();
    bool submit_block(bool last);
    bool write_finished(size_t keep_in_flight);

    ParallelPngOptions options_;
    std::unique_ptr<State> state_;
    int width_ = 0, height_ = 0, rows_written_ = 0, rows_per_block_ = 1;
    bool failed_ = false;
    std::string error_;
};

}  // namespace orv
