#include "render/row_source.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "render/count_colour.h"
#include "render/kernel_cycle_choice.h"
#include "render/quiet_signals.h"

namespace orv {

std::vector<double> column_real_parts(double x_origin, double step, int columns) {
    std::vector<double> c_re(static_cast<size_t>(std::max(columns, 0)));
    double value = x_origin;
    for (int column = 0; column < columns; ++column) {
        c_re[static_cast<size_t>(column)] = value;
        value = extended_add(value, step);
    }
    return c_re;
}

namespace {
// How long next() waits for a worker's row before it calls while_waiting.
constexpr auto waiting_interval = std::chrono::milliseconds(16);
// Rows each worker may compute ahead of the row the caller takes next.
constexpr int rows_ahead_per_worker = 8;
// Rows that must be free to claim before next() wakes a waiting worker,
// so that a wake-up (a system call on the caller's side) buys several rows.
constexpr int wake_batch = 4;
// With workers, the last rows of a scan are computed in parts of their
// columns, so that the end of the scan does not leave all threads but a few
// idle while those finish a whole row each. Earlier rows are computed whole:
// a shorter run leaves more of the kernel's lanes empty towards its end.
constexpr int parts_per_row = 4;
// Rows per computing thread at the end of a scan that are computed in parts.
constexpr int parted_rows_per_thread = 2;
// Counts per cache line: each row's slot starts on a line of its own.
constexpr size_t counts_per_line = 64 / sizeof(int16_t);
// A scan takes more threads only while the ones computing fall behind the
// caller, and at most one for every this much work its unclaimed rows are
// estimated to hold: a thread costs tens of microseconds to start or wake
// and then shares every row handed over, so a render of a few milliseconds
// uses a few threads, not every CPU.
constexpr int64_t work_per_thread_ns = 500'000;
// How long seats offered may stay untaken before a scan that still falls
// behind offers more: a thread a busy machine is slow to start must not
// hold the others back.
constexpr auto offer_patience = std::chrono::microseconds(200);

// Counts in memory aligned to a cache line.
struct FreeAligned {
    void operator()(int16_t* counts) const { std::free(counts); }
};
using AlignedCounts = std::unique_ptr<int16_t[], FreeAligned>;
AlignedCounts allocate_counts(size_t count) {
    size_t bytes = (count * sizeof(int16_t) + 63) / 64 * 64;
    auto* counts = static_cast<int16_t*>(std::aligned_alloc(64, std::max<size_t>(bytes, 64)));
    if (counts == nullptr) throw std::bad_alloc();
    return AlignedCounts(counts);
}

}  // namespace

// The worker threads, shared by every RowSource of the process: started
// when a scan first asks for them, added to when a scan asks for more, and
// asleep between scans, so that a scan does not pay for creating and joining
// threads. A source offers seats, a few at a time as its work shows it can
// use them; an idle thread takes one and works on that source until it has
// nothing left to claim, then waits for the next offer. The offering
// thread starts the threads the seats lack itself, one after another, each
// computing as soon as it runs: a thread start takes a tenth of a
// millisecond or more, and a new thread may wait about as long again for a
// processor, which starts made by new threads would add up.
class WorkerPool {
public:
    static WorkerPool& instance();

    // Up to `seats` more threads join `source`; returns at once. Fewer join
    // when threads cannot be created (the source's own threads compute what
    // they leave).
    void offer(RowSource::State* source, int seats);
    // No thread joins `source` any more; returns once those that did have
    // left it.
    void withdraw(RowSource::State* source);

private:
    void start_thread(std::unique_lock<std::mutex>& lock);
    void serve();

    std::mutex mutex;
    std::condition_variable offered;      // threads: a source has a free seat
    std::condition_variable seat_left;    // withdraw(): a thread left its source
    std::vector<RowSource::State*> open;  // sources with free seats, oldest first
    int idle = 0;                         // threads waiting for a seat
    int starting = 0;                     // being started
    int to_start = 0;                     // wanted, not yet being started
    bool cannot_grow = false;
};

// Rows, and near the end parts of rows, are claimed strictly in order (row
// by row, each row's parts from the left), by a worker or by next() itself,
// from claim_next; a row or part is claimed only while its row lies within
// `window` rows of next_row, the row next() hands out next. next() computes the parts of its row that
// nobody has claimed, and while workers compute the others, it helps with
// the parts after them. Row r is computed into slot r % window. Its slot is
// free again once next() has copied the row out: the row that shares the
// slot, r + window, can be claimed only after next_row has passed r. With
// no workers to come (one thread, or after cancel) next() computes a row
// nobody has started in one piece, straight into `current`. Seats are
// offered as the caller finds that rows are not ready when it wants them
// (want_more_workers), so a scan begins with the caller alone; its first
// row is claimed in parts, so that the first estimate comes early.
struct RowSource::State {
    ScanJob job;
    const RowKernel* kernel = nullptr;
    int width = 0;             // columns per row
    std::vector<double> c_im;  // of every row of the scan, in the order handed out
    bool listed = false;       // the caller listed them: no rows past the scan
    double c_im_beyond = 0.0;  // of the next row past the scan
    int window = 0;
    int parts_from_row = 0;  // rows before it are claimed whole
    // window rows of counts, slot_stride apart. Each slot starts on a cache
    // line of its own and a graph's parts (160 counts, 320 bytes) fill whole
    // lines, so parts of neighbouring rows, written by different threads,
    // never share one.
    size_t slot_stride = 0;
    AlignedCounts slots;
    std::vector<int16_t> current;
    // With job.colour_scaling: each row's colours beside its counts, in
    // slots of their own (a cache line apart), and the row handed out.
    std::optional<CountColours> colour_of;
    size_t colour_stride = 0;
    std::vector<uint8_t> colour_slots;
    std::vector<uint8_t> current_colours;
    int max_workers = 0;       // threads besides the caller the scan may use
    bool has_workers = false;  // seats were offered and not yet withdrawn (the caller's)

    std::mutex mutex;
    std::condition_variable room;       // workers: a row may be claimed, or stop
    std::condition_variable row_ready;  // next(): the row it waits for is done
    int next_row = 0;
    int claim_next = 0;     // the next part to claim: row * parts_per_row + part
    std::vector<int> done;  // per row of the scan: its parts computed
    bool stopping = false;
    CycleChoice cycles;     // for a kernel with cycle checks: whether the next piece checks
    int seats_offered = 0;  // by next(), the only one that offers
    int seats_taken = 0;    // by workers that have begun their share
    std::chrono::steady_clock::time_point last_offer;
    // The caller's own pace: the time it spends between rows, outside next().
    std::chrono::steady_clock::time_point handed_out;  // when next() last returned a computed row
    int64_t between_ns = 0;
    int rows_between = 0;
    // The time a part took to compute, on average over the recent ones
    // (each weighing an eighth), so that estimates follow rows growing
    // costlier; 0 before the first.
    int64_t part_ns = 0;

    // Guarded by the pool's mutex.
    int free_seats = 0;
    int seated = 0;

    ~State() { stop(); }

    // The kernel over `columns` columns from `first` of the row at c_im,
    // into counts, and their colours into colours when the job makes them.
    // Called with the lock held and returns with it held; the work is done
    // without it, after the before_compute hook for hook_row (none when
    // negative). For a kernel with cycle checks the cycle choice says, under
    // the lock, whether this piece checks, and hears what it found. Returns
    // the nanoseconds the work took, the hook's included.
    int64_t run_kernel(std::unique_lock<std::mutex>& lock, int hook_row, double c_im, int first, int columns,
                       int16_t* counts, uint8_t* colours) {
        const bool choosing = kernel->checked != nullptr && kernel->unchecked != nullptr;
        const bool check = choosing && cycles.check_next();
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        if (hook_row >= 0 && job.before_compute) job.before_compute(hook_row);
        const double* c_re = job.c_re.data() + first;
        if (!choosing) {
            kernel->counts(c_re, columns, c_im, job.max_iter, job.test, counts);
            if (colour_of) convert_colours(counts, columns, colours);
            return nanoseconds_since(start, lock);
        }
        int64_t spared = 0;
        if (check) spared = kernel->checked(c_re, columns, c_im, job.max_iter, job.test, counts);
        else kernel->unchecked(c_re, columns, c_im, job.max_iter, job.test, counts);
        int64_t steps = -spared, at_limit = 0;
        for (int column = 0; column < columns; ++column) {
            steps += counts[column];
            at_limit += counts[column] == job.max_iter ? 1 : 0;
        }
        if (colour_of) convert_colours(counts, columns, colours);
        const int64_t elapsed = nanoseconds_since(start, lock);
        if (check) cycles.checked(steps, spared);
        else cycles.unchecked(steps, at_limit, job.max_iter);
        return elapsed;
    }
    void convert_colours(const int16_t* counts, int columns, uint8_t* colours) const {
        for (int column = 0; column < columns; ++column) colours[column] = (*colour_of)(counts[column]).stored;
    }
    // The time since start; takes the lock.
    static int64_t nanoseconds_since(std::chrono::steady_clock::time_point start, std::unique_lock<std::mutex>& lock) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        lock.lock();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    }
    // Threads besides the caller that the work left is worth: one for every
    // work_per_thread_ns of it, the unclaimed parts taken at part_ns each.
    int64_t workers_worth() const {
        const int64_t parts_left = static_cast<int64_t>(job.rows) * parts_per_row - claim_next;
        return part_ns * parts_left / work_per_thread_ns;
    }
    // Threads besides the caller that keep ahead of it: a row's work over
    // the time the caller spends between rows (one until both are known).
    int64_t workers_to_keep_up() const {
        if (rows_between == 0 || part_ns == 0) return 1;
        return part_ns * parts_per_row / std::max<int64_t>(between_ns / rows_between, 1) + 1;
    }
    // Called by next(), with the lock held, when the row it hands out next
    // is not ready: the threads computing do not keep ahead of the caller.
    // Once the seats offered so far are taken (or offer_patience has
    // passed), it offers at least one more, up to those that keep ahead of
    // the caller, as far as the work left is worth them.
    void want_more_workers(std::unique_lock<std::mutex>& lock) {
        if (stopping || seats_offered >= max_workers) return;
        if (seats_taken < seats_offered && std::chrono::steady_clock::now() - last_offer < offer_patience) return;
        const int64_t wanted = std::min<int64_t>({max_workers, workers_worth(),
                                                  std::max<int64_t>(seats_offered + 1, workers_to_keep_up())});
        if (wanted <= seats_offered) return;
        const int seats = static_cast<int>(wanted) - seats_offered;
        has_workers = true;
        seats_offered += seats;
        // Without the lock, so that the threads that start meanwhile can
        // claim: only the caller offers, and it is here, not in stop().
        lock.unlock();
        WorkerPool::instance().offer(this, seats);
        lock.lock();
        last_offer = std::chrono::steady_clock::now();
    }
    // The first column of a part (parts_per_row: the row's end).
    int part_start(int part) const { return part * width / parts_per_row; }
    int16_t* slot(int row) { return slots.get() + static_cast<size_t>(row % window) * slot_stride; }
    uint8_t* colour_slot(int row) {
        return colour_slots.empty() ? nullptr : colour_slots.data() + static_cast<size_t>(row % window) * colour_stride;
    }

    bool all_claimed() const { return claim_next >= job.rows * parts_per_row; }
    // Whether a waiting worker has enough to claim to be worth a wake-up:
    // wake_batch rows, or the scan's last ones. (A worker that finds rows
    // to claim when it finishes one goes on without waiting.)
    bool worth_waking() const {
        const int claimed_rows = (claim_next + parts_per_row - 1) / parts_per_row;
        const int claimable = std::min(next_row + window, job.rows) - claimed_rows;
        return claimable >= wake_batch || (claimable > 0 && next_row + window >= job.rows);
    }
    bool may_claim() const { return !all_claimed() && claim_next / parts_per_row < next_row + window; }

    // Claims the next row, or the next part near the end of the scan,
    // computes it without the lock and counts it done; returns with the lock
    // held again. Whole rows keep the kernel's lanes full and the claims
    // few; the parts share out the last rows.
    void claim_and_compute(std::unique_lock<std::mutex>& lock) {
        const int index = claim_next;
        const int row = index / parts_per_row;
        const int parts = index % parts_per_row == 0 && row > 0 && row < parts_from_row ? parts_per_row : 1;
        claim_next += parts;
        // The hook runs once per row, before its first part.
        const int part = index % parts_per_row;
        const int first_column = part_start(part);
        uint8_t* colours = colour_slot(row);
        const int64_t elapsed = run_kernel(lock, part == 0 ? row : -1, c_im[static_cast<size_t>(row)], first_column,
                                           part_start(part + parts) - first_column, slot(row) + first_column,
                                           colours != nullptr ? colours + first_column : nullptr);
        const int64_t this_part_ns = elapsed / parts;
        part_ns = part_ns == 0 ? this_part_ns : part_ns + (this_part_ns - part_ns) / 8;
        done[static_cast<size_t>(row)] += parts;
        if (done[static_cast<size_t>(row)] == parts_per_row && row == next_row) row_ready.notify_one();
    }

    // For next(), with the lock held, until `row` is done: computes the
    // parts nobody has claimed yet, this row's first, then those further
    // ahead (the caller is one of the computing threads, unless the job
    // leaves the computing to the workers once one has joined); with nothing
    // to claim, sleeps until the workers have finished the row. Either way
    // it calls while_waiting about every 16 ms.
    void finish_row(std::unique_lock<std::mutex>& lock, int row) {
        auto last_call = std::chrono::steady_clock::now();
        auto call_while_waiting = [&] {
            if (job.while_waiting) {
                lock.unlock();
                job.while_waiting();
                lock.lock();
            }
            last_call = std::chrono::steady_clock::now();
        };
        auto row_done = [&] { return done[static_cast<size_t>(row)] == parts_per_row; };
        while (!row_done()) {
            want_more_workers(lock);
            if (may_claim() && (job.caller_computes || seats_taken == 0)) {
                claim_and_compute(lock);
                if (!row_done() && std::chrono::steady_clock::now() - last_call >= waiting_interval)
                    call_while_waiting();
                continue;
            }
            if (row_ready.wait_until(lock, last_call + waiting_interval, row_done)) break;
            call_while_waiting();
        }
    }
    // For next(), on entry: counts the time the caller spent since the last
    // row it was handed.
    void note_caller_pace() {
        if (rows_between >= next_row || max_workers == 0) return;
        between_ns +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - handed_out).count();
        rows_between = next_row;
    }

    // For next() and next_colours(): the next row of the scan into current
    // (when counts are wanted) and current_colours (when the job makes
    // colours); false past a listed scan's rows.
    bool take_next(bool counts_wanted) {
        const int row = next_row;
        note_caller_pace();
        std::unique_lock<std::mutex> lock(mutex);
        uint8_t* colours = current_colours.empty() ? nullptr : current_colours.data();
        if (row >= job.rows) {
            if (listed) return false;
            run_kernel(lock, -1, c_im_beyond, 0, width, current.data(), colours);
            c_im_beyond = extended_add(c_im_beyond, job.step);
            ++next_row;
            return true;
        }
        if (!has_workers && (max_workers == 0 || stopping) && claim_next == row * parts_per_row) {
            // Nobody else computes, now or later: the whole row here, in one piece.
            claim_next += parts_per_row;
            run_kernel(lock, row, c_im[static_cast<size_t>(row)], 0, width, current.data(), colours);
            ++next_row;
            return true;
        }

        finish_row(lock, row);
        lock.unlock();
        // Copied without the lock: the row's parts were counted done under
        // it, which makes what they wrote visible here, and no worker writes
        // this slot again before next_row has moved past the row.
        if (counts_wanted) std::copy_n(slot(row), width, current.begin());
        if (colours != nullptr) std::copy_n(colour_slot(row), width, colours);

        lock.lock();
        ++next_row;
        const bool wake = has_workers && worth_waking();
        lock.unlock();
        if (wake) room.notify_one();
        handed_out = std::chrono::steady_clock::now();
        return true;
    }

    // A worker's share: parts in order until none is left or the source stops.
    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        ++seats_taken;
        for (;;) {
            room.wait(lock, [this] { return stopping || all_claimed() || may_claim(); });
            if (stopping || all_claimed()) return;
            claim_and_compute(lock);
        }
    }

    // No seat is offered after it, with or without workers so far.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        if (!has_workers) return;
        room.notify_all();
        WorkerPool::instance().withdraw(this);
        has_workers = false;
    }
};

namespace {
std::atomic<WorkerPool*> pool_instance{nullptr};
pthread_mutex_t pool_creation = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

WorkerPool& WorkerPool::instance() {
    if (WorkerPool* pool = pool_instance.load(std::memory_order_acquire)) return *pool;
    pthread_mutex_lock(&pool_creation);
    WorkerPool* pool = pool_instance.load(std::memory_order_relaxed);
    if (pool == nullptr) {
        static bool fork_handlers = false;
        if (!fork_handlers) {
            // A child of fork has none of the threads: it starts a pool of
            // its own when it scans, and leaves the copy of the old one
            // alone (its mutex may be held by a thread the child lacks).
            pthread_atfork([] { pthread_mutex_lock(&pool_creation); }, [] { pthread_mutex_unlock(&pool_creation); },
                           [] {
                               pool_instance.store(nullptr, std::memory_order_relaxed);
                               pthread_mutex_unlock(&pool_creation);
                           });
            fork_handlers = true;
        }
        pool = new WorkerPool;  // lives as long as the process
        pool_instance.store(pool, std::memory_order_release);
    }
    pthread_mutex_unlock(&pool_creation);
    return *pool;
}

void WorkerPool::offer(RowSource::State* source, int seats) {
    std::unique_lock<std::mutex> lock(mutex);
    if (source->free_seats == 0) open.push_back(source);
    source->free_seats += seats;
    const int wake = std::min(seats, idle);
    int free_seats = 0;
    for (const RowSource::State* waiting : open) free_seats += waiting->free_seats;
    const int lacking = free_seats - idle - starting - to_start;
    if (lacking > 0 && !cannot_grow) to_start += lacking;
    while (to_start > 0) start_thread(lock);
    lock.unlock();
    for (int seat = 0; seat < wake; ++seat) offered.notify_one();
}

void WorkerPool::withdraw(RowSource::State* source) {
    std::unique_lock<std::mutex> lock(mutex);
    open.erase(std::remove(open.begin(), open.end(), source), open.end());
    source->free_seats = 0;
    seat_left.wait(lock, [source] { return source->seated == 0; });
}

// Starts one of the threads wanted; called with the lock held, which it
// lets go while the thread is created.
void WorkerPool::start_thread(std::unique_lock<std::mutex>& lock) {
    --to_start;
    ++starting;
    lock.unlock();
    bool started = true;
    {
        const QuietSignals quiet;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
    }
    lock.lock();
    if (started) return;
    // Fewer threads than asked for: the sources' own threads compute the rest.
    --starting;
    cannot_grow = true;
    to_start = 0;
}

void WorkerPool::serve() {
    std::unique_lock<std::mutex> lock(mutex);
    // Counted as starting until it waits for a seat, so that no offer
    // meanwhile starts a thread in its place.
    --starting;
    for (;;) {
        ++idle;
        offered.wait(lock, [this] { return !open.empty(); });
        --idle;
        RowSource::State* source = open.front();
        if (--source->free_seats == 0) open.erase(open.begin());
        ++source->seated;
        lock.unlock();
        source->work();
        lock.lock();
        if (--source->seated == 0) seat_left.notify_all();
    }
}

RowSource::RowSource(const ScanJob& job) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.job = job;
    s.kernel = job.kernel != nullptr ? job.kernel : &fastest_kernel();
    s.width = static_cast<int>(job.c_re.size());
    s.current.assign(static_cast<size_t>(s.width), 0);
    s.listed = !job.row_c_im.empty();
    if (s.listed) {
        s.c_im = std::move(s.job.row_c_im);
        s.job.rows = static_cast<int>(s.c_im.size());
    } else {
        // The imaginary parts by the same repeated addition a row-by-row scan uses.
        s.job.rows = std::max(job.rows, 0);
        s.c_im.resize(static_cast<size_t>(s.job.rows));
        double c_im = job.first_c_im;
        for (double& row_c_im : s.c_im) {
            row_c_im = c_im;
            c_im = extended_add(c_im, job.step);
        }
        s.c_im_beyond = c_im;
    }
    const int rows = s.job.rows;
    s.done.assign(static_cast<size_t>(rows), 0);
    const bool colours = job.colour_scaling > 0;
    if (colours) {
        s.colour_of.emplace(job.colour_scaling, job.max_iter);
        s.current_colours.assign(static_cast<size_t>(s.width), 0);
    }

    // One thread computing means the caller alone: no workers at all. A
    // caller that leaves the computing to the workers has all the threads.
    const int threads = std::max(job.threads, 1);
    const int workers = std::min(threads > 1 && !job.caller_computes ? threads : threads - 1, rows);
    if (workers <= 0) return;
    s.max_workers = workers;
    s.window = rows_ahead_per_worker * workers;
    s.parts_from_row = rows - parted_rows_per_thread * (workers + 1);
    s.slot_stride = (static_cast<size_t>(s.width) + counts_per_line - 1) / counts_per_line * counts_per_line;
    s.slots = allocate_counts(static_cast<size_t>(s.window) * s.slot_stride);
    if (colours) {
        s.colour_stride = (static_cast<size_t>(s.width) + 63) / 64 * 64;
        s.colour_slots.assign(static_cast<size_t>(s.window) * s.colour_stride, 0);
    }
}

RowSource::~RowSource() = default;

const int16_t* RowSource::next() { return state_->take_next(true) ? state_->current.data() : nullptr; }

const uint8_t* RowSource::next_colours() { return state_->take_next(false) ? state_->current_colours.data() : nullptr; }

void RowSource::cancel() { state_->stop(); }

int RowSource::row_width() const { return state_->width; }

int parse_thread_count(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) return 0;
    return value > 256 ? 256 : static_cast<int>(value);
}

int scan_thread_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return 1;
}

}  // namespace orv
