#include "board/png_parallel.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "board/png_library.h"

namespace orv {

namespace {

// What a deflate stream can reach back to: the bytes before a block that
// prime its compressor.
constexpr size_t history_bytes = 32768;
// A block's bytes must fit zlib's 32-bit counts with room to spare.
constexpr size_t most_block_bytes = size_t{64} << 20;

struct Block {
    int index = 0;                    // 0 first
    bool last = false;                // ends the deflate stream
    std::vector<uint8_t> dictionary;  // the stream's bytes just before this block
    std::vector<uint8_t> input;       // each row's filter byte and pixels
    std::vector<uint8_t> output;      // raw deflate, ending on a byte boundary
    size_t output_size = 0;
    uLong adler = 1;              // Adler-32 of input alone
    const char* error = nullptr;  // why deflating failed
    bool out_of_memory = false;   // the output buffer could not grow
    bool done = false;            // deflated (or failed); guarded by the stream's mutex
};

// One thread's deflate state, reset for every block it takes. Made only
// where zlib gets its memory: make() throws std::bad_alloc when it does not.
class Deflater {
public:
    static std::unique_ptr<Deflater> make(int level) {
        std::unique_ptr<Deflater> deflater(new Deflater);
        deflater->ready_ = deflateInit2(&deflater->stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!deflater->ready_) throw std::bad_alloc();
        return deflater;
    }
    ~Deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void deflate(Block& block) noexcept {
        try {
            block.error = run(block);
        } catch (const std::bad_alloc&) {
            block.out_of_memory = true;
        }
    }

private:
    Deflater() = default;

    const char* run(Block& block) {
        if (deflateReset(&stream_) != Z_OK) return "the compressor failed";
        if (!block.dictionary.empty() &&
            deflateSetDictionary(&stream_, block.dictionary.data(), static_cast<uInt>(block.dictionary.size())) != Z_OK)
            return "the compressor failed";
        block.adler = adler32_z(1, block.input.data(), block.input.size());
        stream_.next_in = block.input.data();
        stream_.avail_in = static_cast<uInt>(block.input.size());
        // Pictures deflate to a small share of their bytes; the buffer grows
        // when a block needs more, and keeps its size for the next block.
        const size_t first_guess = block.input.size() / 8 + 4096;
        if (block.output.size() < first_guess) block.output.resize(first_guess);
        const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            stream_.next_out = block.output.data() + produced;
            stream_.avail_out = static_cast<uInt>(block.output.size() - produced);
            const int result = ::deflate(&stream_, flush);
            produced = block.output.size() - stream_.avail_out;
            if (result == Z_STREAM_END) break;
            if (result != Z_OK && result != Z_BUF_ERROR) return "the compressor failed";
            // Output space left over: a sync flush is complete; the end of
            // the stream would have said Z_STREAM_END.
            if (stream_.avail_out != 0) {
                if (flush == Z_SYNC_FLUSH) break;
                return "the compressor failed";
            }
            block.output.resize(block.output.size() * 2);
        }
        block.output_size = produced;
        return nullptr;
    }

    z_stream stream_{};
    bool ready_ = false;
};

// The two bytes that open a zlib stream: deflate with a 32 KiB window, the
// level's class as zlib writes it, and the check bits.
void zlib_header(int level, uint8_t header[2]) {
    const unsigned method = 0x78;
    const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flags = level_class << 6;
    flags += 31 - (method * 256 + flags) % 31;
    header[0] = static_cast<uint8_t>(method);
    header[1] = static_cast<uint8_t>(flags);
}

void put_big_endian(uint32_t value, uint8_t bytes[4]) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

struct ParallelPngStream::State {
    explicit State(const ParallelPngOptions& options) : options(options) {}
    ~State() { stop_workers(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // One more worker, with its compressor made here; false when there is
    // no memory or no thread for it (the blocks then go to those there are).
    bool add_worker() {
        try {
            workers.emplace_back([this, deflater = Deflater::make(level)] { work(*deflater); });
            ++workers_started;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Each worker finishes the block it holds and ends; the blocks not yet
    // taken stay undone.
    void stop_workers() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work_ready.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    }

    void work(Deflater& deflater) {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            work_ready.wait(lock, [this] { return stopping || !waiting.empty(); });
            --idle;
            if (stopping) return;
            Block* block = waiting.front();
            waiting.pop_front();
            lock.unlock();
            if (options.before_deflate) options.before_deflate(block->index);
            deflater.deflate(*block);
            lock.lock();
            block->done = true;
            block_done.notify_one();  // only the writing thread waits for it
        }
    }

    // The last history_bytes of the stream so far, once `input` is in it.
    void remember(const std::vector<uint8_t>& input) {
        if (input.size() >= history_bytes) {
            history.assign(input.end() - static_cast<std::ptrdiff_t>(history_bytes), input.end());
            return;
        }
        history.insert(history.end(), input.begin(), input.end());
        if (history.size() > history_bytes)
            history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(history_bytes));
    }

    std::unique_ptr<Block> fresh_block(size_t capacity) {
        std::unique_ptr<Block> block;
        if (spare.empty()) {
            block = std::make_unique<Block>();
        } else {
            block = std::move(spare.back());
            spare.pop_back();
        }
        block->input.clear();
        block->input.reserve(capacity);
        return block;
    }

    const ParallelPngOptions& options;
    int level = 6;
    size_t window = 1;  // blocks in flight, at most
    PngLibrary library;
    std::unique_ptr<Deflater> own_deflater;  // when no worker runs

    std::mutex mutex;
    std::condition_variable work_ready;            // a block waits for a worker, or stopping
    std::condition_variable block_done;            // the writing thread waits for the oldest block
    std::deque<std::unique_ptr<Block>> in_flight;  // started and not written, oldest first
    std::deque<Block*> waiting;                    // those of them no worker has taken yet
    bool stopping = false;
    int idle = 0;  // workers waiting for a block

    // Started as the blocks need them, by the writing thread, up to
    // most_workers: a picture computed slowly needs one or two.
    std::vector<std::thread> workers;
    size_t most_workers = 0;
    int workers_started = 0;

    // The writing thread's alone.
    std::unique_ptr<Block> filling;             // the block the rows go into
    std::vector<std::unique_ptr<Block>> spare;  // written, their buffers kept for reuse
    std::vector<uint8_t> history;
    uLong adler = 1;  // Adler-32 of the blocks written so far
    int blocks_started = 0;
    bool finished = false;
};

ParallelPngStream::ParallelPngStream(ParallelPngOptions options) : options_(std::move(options)) {}

ParallelPngStream::ParallelPngStream(int threads) { options_.threads = threads; }

ParallelPngStream::~ParallelPngStream() = default;

int ParallelPngStream::threads() const { return state_ == nullptr ? 1 : std::max(1, state_->workers_started); }

bool ParallelPngStream::fail(const std::string& why) {
    // errno still tells why a write failed when the caller looks.
    const int write_error = errno;
    failed_ = true;
    if (error_.empty()) error_ = why;
    if (state_ != nullptr) state_->stop_workers();
    errno = write_error;
    return false;
}

// Memory that runs out spends the stream before the exception goes on, so
// that a caller who catches it finds the stream failed, not half changed.
// Called from a handler of std::bad_alloc.
void ParallelPngStream::spend_and_rethrow() {
    (void)fail("out of memory");
    throw;
}

bool ParallelPngStream::start(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                              const std::vector<PngText>& texts) {
    try {
        return start_picture(file, width, height, palette_rgb, texts);
    } catch (const std::bad_alloc&) {
        spend_and_rethrow();
    }
}

bool ParallelPngStream::write_row(const uint8_t* row) {
    try {
        return take_row(row);
    } catch (const std::bad_alloc&) {
        spend_and_rethrow();
    }
}

bool ParallelPngStream::finish() {
    try {
        return finish_picture();
    } catch (const std::bad_alloc&) {
        spend_and_rethrow();
    }
}

bool ParallelPngStream::start_picture(std::FILE* file, int width, int height, const uint8_t* palette_rgb,
                                      const std::vector<PngText>& texts) {
    if (state_ != nullptr || failed_) return fail("the picture was started twice");
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000) return fail("no picture of that size");
    state_ = std::make_unique<State>(options_);
    State& state = *state_;
    if (!state.library.ready()) return fail("out of memory");
    width_ = width;
    height_ = height;
    const size_t row_bytes = static_cast<size_t>(width) + 1;
    const size_t block_bytes = std::clamp(options_.block_bytes, row_bytes, std::max(row_bytes, most_block_bytes));
    rows_per_block_ = static_cast<int>(std::min<size_t>(block_bytes / row_bytes, static_cast<size_t>(height)));
    state.level = options_.compression_level < 0 ? 6 : std::min(options_.compression_level, 9);

    const int blocks = (height + rows_per_block_ - 1) / rows_per_block_;
    if (options_.threads > 1 && blocks > 1 && state.add_worker())
        state.most_workers = static_cast<size_t>(std::min(options_.threads, blocks));
    else state.own_deflater = Deflater::make(state.level);
    state.window = options_.blocks_in_flight > 0 ? static_cast<size_t>(options_.blocks_in_flight)
                                                 : std::max<size_t>(state.most_workers, 1) + 2;
    state.filling = state.fresh_block(static_cast<size_t>(rows_per_block_) * row_bytes);
    if (!state.library.write_header(file, width, height, palette_rgb, texts)) return fail(state.library.message());
    return true;
}

bool ParallelPngStream::take_row(const uint8_t* row) {
    if (state_ == nullptr || failed_) return fail("the picture was not started");
    if (rows_written_ >= height_) return fail("more rows than the picture has");
    std::vector<uint8_t>& input = state_->filling->input;
    input.push_back(0);  // filter type None, as libpng writes an indexed picture
    input.insert(input.end(), row, row + width_);
    ++rows_written_;
    if (rows_written_ == height_) return submit_block(true);
    if (rows_written_ % rows_per_block_ == 0) return submit_block(false);
    return true;
}

bool ParallelPngStream::finish_picture() {
    if (state_ == nullptr || failed_) return fail("the picture was not started");
    if (state_->finished) return fail("the picture was finished already");
    if (rows_written_ != height_) return fail("rows are missing");
    if (!write_finished(0)) return false;
    state_->stop_workers();
    if (!state_->library.write_chunk("IEND", {})) return fail(state_->library.message());
    state_->finished = true;
    return true;
}

// Hands the filled block to a worker (or deflates it here when there is
// none), once the window has room for it.
bool ParallelPngStream::submit_block(bool last) {
    State& state = *state_;
    if (!write_finished(state.window - 1)) return false;
    std::unique_ptr<Block> block = std::move(state.filling);
    block->index = state.blocks_started++;
    block->last = last;
    block->done = false;
    block->error = nullptr;
    block->out_of_memory = false;
    block->dictionary.assign(state.history.begin(), state.history.end());
    if (!last) {
        state.remember(block->input);
        state.filling = state.fresh_block(block->input.size());
    }
    Block* taken = block.get();
    if (state.workers.empty()) {
        if (options_.before_deflate) options_.before_deflate(taken->index);
        state.own_deflater->deflate(*taken);
        taken->done = true;
        state.in_flight.push_back(std::move(block));
        return write_finished(0);
    }
    bool all_busy = false;
    {
        std::lock_guard lock(state.mutex);
        state.in_flight.push_back(std::move(block));
        state.waiting.push_back(taken);
        all_busy = state.waiting.size() > static_cast<size_t>(state.idle);
    }
    // A worker too few: start one (and go on with those there are if the
    // system has no thread to give).
    if (all_busy && state.workers.size() < state.most_workers) state.add_worker();
    state.work_ready.notify_one();
    return true;
}

// Writes the oldest blocks that are done, in order, each as an IDAT chunk
// (the first behind the zlib header, the last before the combined
// Adler-32), waiting for them until at most keep_in_flight are left.
bool ParallelPngStream::write_finished(size_t keep_in_flight) {
    State& state = *state_;
    for (;;) {
        std::unique_ptr<Block> oldest;
        {
            std::unique_lock lock(state.mutex);
            state.block_done.wait(lock, [&] {
                return state.in_flight.size() <= keep_in_flight || state.in_flight.front()->done;
            });
            if (state.in_flight.empty() || !state.in_flight.front()->done) return true;
            oldest = std::move(state.in_flight.front());
            state.in_flight.pop_front();
        }
        if (oldest->out_of_memory) throw std::bad_alloc();
        if (oldest->error != nullptr) return fail(oldest->error);
        uint8_t header[2];
        uint8_t trailer[4];
        PngLibrary::Piece pieces[3];
        size_t count = 0;
        if (oldest->index == 0) {
            zlib_header(state.level, header);
            pieces[count++] = {header, sizeof header};
        }
        pieces[count++] = {oldest->output.data(), oldest->output_size};
        state.adler = adler32_combine(state.adler, oldest->adler, static_cast<z_off_t>(oldest->input.size()));
        if (oldest->last) {
            put_big_endian(static_cast<uint32_t>(state.adler), trailer);
            pieces[count++] = {trailer, sizeof trailer};
        }
        if (!state.library.write_chunk("IDAT", {pieces, count})) return fail(state.library.message());
        state.spare.push_back(std::move(oldest));
    }
}

}  // namespace orv
