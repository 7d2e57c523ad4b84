#include "render/row_source.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orv {

std::array<double, row_length> column_real_parts(double x_origin, double step) {
    std::array<double, row_length> c_re{};
    double value = x_origin;
    for (int column = 0; column < row_length; ++column) {
        c_re[static_cast<size_t>(column)] = value;
        value = extended_add(value, step);
    }
    return c_re;
}

namespace {
// How long next() waits for a worker's row before it calls while_waiting.
constexpr auto waiting_interval = std::chrono::milliseconds(16);
// Rows each worker may compute ahead of the row the caller takes next.
constexpr int rows_ahead_per_worker = 4;
}  // namespace

// Rows are claimed strictly in order, by a worker or by next() itself, from
// claim_next; a row is claimed only while it lies within `window` rows of
// next_row, the row next() hands out next. next() computes its row itself
// when nobody has claimed it, and while a worker computes it, next() helps
// with the rows after it. Row r is computed into slot
// r % window. Its slot is free again once next() has copied the row out:
// the row that shares the slot, r + window, can be claimed only after
// next_row has passed r.
struct RowSource::State {
    ScanJob job;
    const RowKernel* kernel = nullptr;
    std::vector<double> c_im;  // of every row of the scan
    double c_im_beyond = 0.0;  // of the next row past the scan
    int window = 0;
    std::vector<int16_t> slots;  // window rows of counts
    std::array<int16_t, row_length> current{};

    std::mutex mutex;
    std::condition_variable room;       // workers: a row may be claimed, or stop
    std::condition_variable row_ready;  // next(): the row it waits for is done
    int next_row = 0;
    int claim_next = 0;
    std::vector<char> done;  // per row of the scan
    bool stopping = false;
    std::vector<std::thread> workers;

    ~State() { stop(); }

    void compute(int row, int16_t* counts) {
        if (job.before_compute) job.before_compute(row);
        kernel->counts(job.c_re.data(), row_length, c_im[static_cast<size_t>(row)], job.max_iter, job.test, counts);
    }
    int16_t* slot(int row) { return slots.data() + static_cast<size_t>(row % window) * row_length; }

    bool may_claim() const { return claim_next < job.rows && claim_next < next_row + window; }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            room.wait(lock, [this] { return stopping || claim_next >= job.rows || may_claim(); });
            if (stopping || claim_next >= job.rows) return;
            int row = claim_next++;
            lock.unlock();
            compute(row, slot(row));
            lock.lock();
            done[static_cast<size_t>(row)] = 1;
            if (row == next_row) row_ready.notify_one();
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
    }
};

RowSource::RowSource(const ScanJob& job) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.job = job;
    s.job.rows = std::max(job.rows, 0);
    s.kernel = job.kernel != nullptr ? job.kernel : &fastest_kernel();
    const int rows = s.job.rows;

    // The imaginary parts by the same repeated addition a row-by-row scan uses.
    s.c_im.resize(static_cast<size_t>(rows));
    double c_im = job.first_c_im;
    for (int row = 0; row < rows; ++row) {
        s.c_im[static_cast<size_t>(row)] = c_im;
        c_im = extended_add(c_im, job.step);
    }
    s.c_im_beyond = c_im;
    s.done.assign(static_cast<size_t>(rows), 0);

    // One thread computing means the caller alone: no workers at all.
    const int workers = std::min(std::max(job.threads, 1) - 1, rows);
    if (workers <= 0) return;
    s.window = rows_ahead_per_worker * workers;
    s.slots.assign(static_cast<size_t>(s.window) * row_length, 0);
    s.workers.reserve(static_cast<size_t>(workers));
    // The workers start with the asynchronous signals blocked, so that the
    // program's handlers (interrupt, Ctrl-Z) always run on the caller's thread.
    sigset_t blocked, previous;
    sigfillset(&blocked);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&blocked, synchronous);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    for (int index = 0; index < workers; ++index) {
        try {
            s.workers.emplace_back([&s] { s.work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for: the caller computes the rest
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RowSource::~RowSource() = default;

const int16_t* RowSource::next() {
    State& s = *state_;
    const int row = s.next_row;
    if (row >= s.job.rows) {
        s.kernel->counts(s.job.c_re.data(), row_length, s.c_im_beyond, s.job.max_iter, s.job.test, s.current.data());
        s.c_im_beyond = extended_add(s.c_im_beyond, s.job.step);
        ++s.next_row;
        return s.current.data();
    }

    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.claim_next == row) {
        // No worker has it: compute it here rather than wait.
        ++s.claim_next;
        lock.unlock();
        s.compute(row, s.current.data());
    } else {
        // A worker has it. Until it is done, compute rows further ahead that
        // nobody has claimed yet (the caller is one of the computing
        // threads), else sleep; either way call while_waiting about every
        // 16 ms.
        auto last_call = std::chrono::steady_clock::now();
        auto call_while_waiting = [&] {
            if (s.job.while_waiting) {
                lock.unlock();
                s.job.while_waiting();
                lock.lock();
            }
            last_call = std::chrono::steady_clock::now();
        };
        while (!s.done[static_cast<size_t>(row)]) {
            if (s.may_claim()) {
                int ahead = s.claim_next++;
                lock.unlock();
                s.compute(ahead, s.slot(ahead));
                lock.lock();
                s.done[static_cast<size_t>(ahead)] = 1;
                if (std::chrono::steady_clock::now() - last_call >= waiting_interval) call_while_waiting();
                continue;
            }
            auto deadline = last_call + waiting_interval;
            if (s.row_ready.wait_until(lock, deadline, [&] { return s.done[static_cast<size_t>(row)] != 0; })) break;
            call_while_waiting();
        }
        lock.unlock();
        // Done under the lock, and no worker writes this slot again before
        // next_row has moved past the row.
        const int16_t* counts = s.slot(row);
        std::copy(counts, counts + row_length, s.current.begin());
    }

    lock.lock();
    ++s.next_row;
    lock.unlock();
    if (!s.workers.empty()) s.room.notify_one();
    return s.current.data();
}

void RowSource::cancel() { state_->stop(); }

int scan_thread_count() {
    if (const char* text = std::getenv("ORVANTIS_THREADS")) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) return value > 256 ? 256 : static_cast<int>(value);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return 1;
}

}  // namespace orv
