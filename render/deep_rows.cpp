#include "render/deep_rows.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "render/quiet_signals.h"

namespace orv {

namespace {
// Pixels per part of a row.
constexpr int part_columns = 64;
// Rows each computing thread may work ahead of the row next() hands out.
constexpr int rows_ahead_per_thread = 2;
constexpr auto waiting_interval = std::chrono::milliseconds(16);
}  // namespace

// Parts are claimed in order (row by row of the run, each row's parts from
// the left), by a worker or by next() itself, while their row lies within
// `window` rows of the one next() hands out; row i of the run is computed
// into slot i % window, free again once next() has copied it out.
struct DeepRowSource::State {
    DeepScan scan;
    int width = 0;
    int rows = 0;
    int parts_per_row = 0;
    int window = 0;
    std::vector<int32_t> slots;
    std::vector<int32_t> current;
    std::vector<int> done;  // per row of the run: parts computed
    std::vector<std::thread> workers;

    mutable std::mutex mutex;
    std::condition_variable room;       // workers: a part may be claimed, or stop
    std::condition_variable row_ready;  // next(): the row it waits for is done
    int next_row = 0;                   // of the run: the one next() hands out next
    int claim_next = 0;                 // the next part: row * parts_per_row + part
    bool stopping = false;
    DeepStats totals;
    int last_row = -1;

    ~State() { stop(); }

    int screen_row(int index) const { return scan.upward ? scan.first_row - index : scan.first_row + index; }
    int32_t* slot(int index) { return slots.data() + static_cast<size_t>(index % window) * static_cast<size_t>(width); }
    bool all_claimed() const { return claim_next >= rows * parts_per_row; }
    bool may_claim() const { return !all_claimed() && claim_next / parts_per_row < next_row + window; }

    // Claims the next part, computes it without the lock and counts it;
    // returns with the lock held again.
    void claim_and_compute(std::unique_lock<std::mutex>& lock) {
        const int index = claim_next++;
        const int row = index / parts_per_row;
        const int first = (index % parts_per_row) * part_columns;
        const int count = std::min(part_columns, width - first);
        lock.unlock();
        DeepStats part;
        scan.engine->compute(screen_row(row), first, count, slot(row) + first, scan.kernel, &part);
        lock.lock();
        totals += part;
        if (++done[static_cast<size_t>(row)] == parts_per_row && row == next_row) row_ready.notify_one();
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            room.wait(lock, [this] { return stopping || all_claimed() || may_claim(); });
            if (stopping || all_claimed()) return;
            claim_and_compute(lock);
        }
    }

    void start_workers(int count) {
        const QuietSignals quiet;
        for (int worker = 0; worker < count; ++worker) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads: next() computes what they leave
            }
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        room.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        std::lock_guard<std::mutex> lock(mutex);
        stopping = false;
    }
};

DeepRowSource::DeepRowSource(const DeepScan& scan) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.scan = scan;
    s.width = scan.engine->columns();
    // The run is held to the raster.
    const int available = scan.upward ? scan.first_row + 1 : scan.engine->rows() - scan.first_row;
    s.rows = scan.first_row < 0 || scan.first_row >= scan.engine->rows() ? 0 : std::clamp(scan.rows, 0, available);
    s.parts_per_row = (s.width + part_columns - 1) / part_columns;
    const int threads = std::max(scan.threads, 1);
    s.window = std::max(1, std::min(s.rows, rows_ahead_per_thread * threads));
    s.slots.assign(static_cast<size_t>(s.window) * static_cast<size_t>(s.width), 0);
    s.current.assign(static_cast<size_t>(s.width), 0);
    s.done.assign(static_cast<size_t>(s.rows), 0);
    if (threads > 1 && s.rows > 0) s.start_workers(threads - 1);
}

DeepRowSource::~DeepRowSource() = default;

const int32_t* DeepRowSource::next() {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    const int row = s.next_row;
    if (row >= s.rows) return nullptr;
    // Compute the parts nobody has claimed yet, this row's first; with
    // nothing to claim, wait for the workers. Either way call while_waiting
    // about every 16 ms.
    auto last_call = std::chrono::steady_clock::now();
    auto call_while_waiting = [&] {
        if (s.scan.while_waiting) {
            lock.unlock();
            s.scan.while_waiting();
            lock.lock();
        }
        last_call = std::chrono::steady_clock::now();
    };
    auto row_done = [&] { return s.done[static_cast<size_t>(row)] == s.parts_per_row; };
    while (!row_done()) {
        if (s.may_claim()) {
            s.claim_and_compute(lock);
            if (!row_done() && std::chrono::steady_clock::now() - last_call >= waiting_interval) call_while_waiting();
            continue;
        }
        if (s.row_ready.wait_until(lock, last_call + waiting_interval, row_done)) break;
        call_while_waiting();
    }
    const int32_t* counts = s.slot(row);
    std::copy(counts, counts + s.width, s.current.begin());
    s.last_row = s.screen_row(row);
    ++s.next_row;
    lock.unlock();
    s.room.notify_all();
    return s.current.data();
}

int DeepRowSource::row() const { return state_->last_row; }
int DeepRowSource::columns() const { return state_->width; }
void DeepRowSource::cancel() { state_->stop(); }

DeepStats DeepRowSource::stats() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->totals;
}

}  // namespace orv
