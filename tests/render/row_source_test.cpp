// The row pipeline: next() hands out exactly the rows of a row-by-row scan,
// in order, whatever the number of threads and however the work is shared
// between the workers and the caller; cancel and destruction stop the
// workers without losing or changing a row.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/count_colour.h"
#include "render/escape.h"
#include "render/kernels.h"
#include "render/row_source.h"

namespace orv {
namespace {

using std::chrono::milliseconds;

// A small view across the boundary near -0.75 + 0.1i, so that neighbouring
// rows differ and the counts run up to max_iter.
ScanJob boundary_job(int rows, int threads, EscapeTest test = EscapeTest::sum) {
    ScanJob job;
    job.step = 0.25 / 480.0;
    job.c_re = column_real_parts(-0.9, job.step);
    job.first_c_im = 0.1;
    job.rows = rows;
    job.max_iter = 250;
    job.test = test;
    job.threads = threads;
    return job;
}

// The counts straight from the definition: row k at first_c_im advanced k
// times by the extended addition of step.
std::vector<std::vector<int16_t>> reference_rows(const ScanJob& job, int rows) {
    std::vector<std::vector<int16_t>> result;
    double c_im = job.first_c_im;
    for (int row = 0; row < rows; ++row) {
        std::vector<int16_t> counts(row_length);
        for (int column = 0; column < row_length; ++column)
            counts[static_cast<size_t>(column)] = escape_count(job.test, job.c_re[static_cast<size_t>(column)], c_im,
                                                               job.max_iter);
        result.push_back(std::move(counts));
        c_im = extended_add(c_im, job.step);
    }
    return result;
}

const std::vector<std::vector<int16_t>>& reference_for(EscapeTest test) {
    static const auto sum = reference_rows(boundary_job(40, 1, EscapeTest::sum), 40);
    static const auto square = reference_rows(boundary_job(40, 1, EscapeTest::square), 40);
    return test == EscapeTest::square ? square : sum;
}

void expect_row(const int16_t* counts, const std::vector<int16_t>& expected, int row) {
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), counts)) << "row " << row;
}

// Which thread computed each row, as seen by the before_compute hook.
struct ComputeLog {
    std::mutex mutex;
    std::thread::id caller = std::this_thread::get_id();
    std::vector<int> by_caller, by_workers;

    void record(int row) {
        std::lock_guard<std::mutex> lock(mutex);
        (std::this_thread::get_id() == caller ? by_caller : by_workers).push_back(row);
    }
    size_t caller_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return by_caller.size();
    }
    size_t worker_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return by_workers.size();
    }
};

// Which rows are slow to compute; late: the rows from 20 on, so that the
// workers join a scan the caller began alone.
enum class Delay { none, workers, caller, odd_rows, late };

TEST(RowSource, GivesTheRowsOfARowByRowScanForAnyThreadCount) {
    const struct {
        int threads;
        int rows;   // in the job
        int taken;  // rows asked for; past the job's rows they come from the caller
        Delay delay;
        EscapeTest test;
    } cases[] = {
        {1, 40, 40, Delay::none, EscapeTest::sum},
        {1, 40, 40, Delay::none, EscapeTest::square},
        {1, 30, 40, Delay::none, EscapeTest::sum},
        {2, 40, 40, Delay::none, EscapeTest::sum},
        {2, 40, 40, Delay::workers, EscapeTest::sum},
        {2, 40, 40, Delay::caller, EscapeTest::square},
        {8, 40, 40, Delay::none, EscapeTest::sum},
        {8, 40, 40, Delay::workers, EscapeTest::square},
        {8, 40, 40, Delay::caller, EscapeTest::sum},
        {8, 40, 40, Delay::odd_rows, EscapeTest::sum},
        {8, 30, 40, Delay::odd_rows, EscapeTest::sum},
        {6, 40, 40, Delay::late, EscapeTest::square},
        {64, 5, 5, Delay::odd_rows, EscapeTest::sum},  // more threads than rows
        {3, 1, 1, Delay::workers, EscapeTest::sum},
        {4, 0, 3, Delay::none, EscapeTest::sum},  // an empty job still continues the sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows, delay "
                                        << static_cast<int>(c.delay));
        ComputeLog log;
        ScanJob job = boundary_job(c.rows, c.threads, c.test);
        job.before_compute = [&log, delay = c.delay](int row) {
            bool on_caller = std::this_thread::get_id() == log.caller;
            log.record(row);
            if ((delay == Delay::workers && !on_caller) || (delay == Delay::caller && on_caller) ||
                (delay == Delay::odd_rows && row % 2 == 1) || (delay == Delay::late && row >= 20))
                std::this_thread::sleep_for(milliseconds(3));
        };
        const auto& expected = reference_for(c.test);
        {
            RowSource source(job);
            for (int row = 0; row < c.taken; ++row) expect_row(source.next(), expected[static_cast<size_t>(row)], row);
        }
        // Every row of the job computed exactly once, by somebody.
        std::vector<int> computed = log.by_caller;
        computed.insert(computed.end(), log.by_workers.begin(), log.by_workers.end());
        std::sort(computed.begin(), computed.end());
        std::vector<int> each_row(static_cast<size_t>(c.rows));
        for (int row = 0; row < c.rows; ++row) each_row[static_cast<size_t>(row)] = row;
        EXPECT_EQ(computed, each_row);
        if (c.threads == 1) {
            EXPECT_TRUE(log.by_workers.empty());
        }
        // Slow workers leave rows to the caller; a slow caller leaves them
        // to the workers, who join when rows turn slow.
        if (c.delay == Delay::workers && c.rows > 1) {
            EXPECT_FALSE(log.by_caller.empty());
        }
        if (c.delay == Delay::caller || c.delay == Delay::late) {
            EXPECT_FALSE(log.by_workers.empty());
        }
    }
}

// A kernel with cycle checks runs each piece with them or without, as the
// pieces before it found they paid. A scan of the whole set at the limit of
// multiplier 10, from outside it into it and out again, takes both, and each
// row is the kernel's own, however many threads share it.
std::atomic<int> checked_pieces{0}, unchecked_pieces{0};

TEST(RowSource, PiecesWithAndWithoutCycleChecksGiveTheSameRows) {
    const RowKernel& fast = fastest_kernel();
    if (fast.checked == nullptr || fast.unchecked == nullptr) GTEST_SKIP() << fast.name << " checks no cycles";
    const RowKernel counting{"counting", fast.counts,
                             [](const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                int16_t* counts) {
                                 ++unchecked_pieces;
                                 fastest_kernel().unchecked(c_re, n, c_im, max_iter, test, counts);
                             },
                             [](const double* c_re, int n, double c_im, int16_t max_iter, EscapeTest test,
                                int16_t* counts) {
                                 ++checked_pieces;
                                 return fastest_kernel().checked(c_re, n, c_im, max_iter, test, counts);
                             }};
    for (int threads : {1, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        checked_pieces = unchecked_pieces = 0;
        ScanJob job;
        job.step = 3.0 / 480;
        job.c_re = column_real_parts(-2.5, job.step);
        job.first_c_im = -1.5;
        job.rows = 480;
        job.max_iter = 2500;
        job.kernel = &counting;
        job.threads = threads;
        RowSource source(job);
        std::vector<int16_t> expected(row_length);
        double c_im = job.first_c_im;
        for (int row = 0; row < job.rows; ++row) {
            fast.counts(job.c_re.data(), row_length, c_im, job.max_iter, job.test, expected.data());
            expect_row(source.next(), expected, row);
            c_im = extended_add(c_im, job.step);
        }
        EXPECT_GT(checked_pieces.load(), 0);
        EXPECT_GT(unchecked_pieces.load(), 0);
    }
}

// Rows of any width (a finer raster's 640N columns, or a width the parts do
// not divide evenly) and rows listed in any order, such as a picture written
// from the top down: each row has exactly the counts of the definition at
// its listed imaginary part, and there is no row past the list.
TEST(RowSource, RowsOfAnyWidthInTheListedOrder) {
    const struct {
        int width;
        int threads;
        bool top_down;
    } cases[] = {
        {2560, 1, false}, {2560, 6, false}, {2560, 1, true}, {2560, 6, true}, {10240, 8, true}, {13, 4, true},
    };
    constexpr int rows = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " columns, " << c.threads << " threads"
                                        << (c.top_down ? ", top down" : ""));
        ScanJob job;
        job.step = 0.25 / 480.0 / (c.width / 640.0);
        job.c_re = column_real_parts(-0.9, job.step, c.width);
        ASSERT_EQ(job.c_re.size(), static_cast<size_t>(c.width));
        std::vector<double> upward;
        for (double c_im = 0.1; upward.size() < rows; c_im = extended_add(c_im, job.step)) upward.push_back(c_im);
        if (c.top_down) {
            job.row_c_im.assign(upward.rbegin(), upward.rend());
        } else {
            job.first_c_im = upward.front();
            job.rows = rows;
        }
        job.max_iter = 250;
        job.threads = c.threads;
        const std::vector<double>& order = c.top_down ? job.row_c_im : upward;
        RowSource source(job);
        EXPECT_EQ(source.row_width(), c.width);
        for (int row = 0; row < rows; ++row) {
            const int16_t* counts = source.next();
            ASSERT_NE(counts, nullptr);
            for (int column = 0; column<c.width; column += c.width> 100 ? 7 : 1)
                ASSERT_EQ(counts[column], escape_count(EscapeTest::sum, job.c_re[static_cast<size_t>(column)],
                                                       order[static_cast<size_t>(row)], job.max_iter))
                    << "row " << row << " column " << column;
            ASSERT_EQ(counts[c.width - 1],
                      escape_count(EscapeTest::sum, job.c_re.back(), order[static_cast<size_t>(row)], job.max_iter));
        }
        if (c.top_down) {
            EXPECT_EQ(source.next(), nullptr);
        }
    }
}

// Colours made by the threads that compute the rows are colour_of_count of
// the rows' counts, also where a colour passes 255 (a limit that is not 250
// times the scaling) and kept its low byte; and a caller that leaves the
// computing to the workers computes no row after the first worker joined.
TEST(RowSource, ColoursOfTheRowsFromWhicheverThreadComputedThem) {
    const struct {
        int threads;
        bool caller_computes;
        int16_t max_iter, scaling;
    } cases[] = {
        {1, true, 250, 1}, {1, false, 750, 3}, {6, true, 300, 1}, {6, false, 2500, 10}, {3, false, 260, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, caller computes " << c.caller_computes << ", limit "
                                        << c.max_iter << ", scaling " << c.scaling);
        ComputeLog log;
        ScanJob job = boundary_job(30, c.threads);
        job.max_iter = c.max_iter;
        job.colour_scaling = c.scaling;
        job.caller_computes = c.caller_computes;
        // Slow rows, so that the workers join.
        job.before_compute = [&log](int row) {
            log.record(row);
            std::this_thread::sleep_for(milliseconds(2));
        };
        const auto expected = reference_rows(job, 30);
        RowSource source(job);
        for (int row = 0; row < 30; ++row) {
            const uint8_t* colours = source.next_colours();
            ASSERT_NE(colours, nullptr);
            for (int column = 0; column < row_length; ++column)
                ASSERT_EQ(
                    colours[column],
                    colour_of_count(expected[static_cast<size_t>(row)][static_cast<size_t>(column)], c.scaling).stored)
                    << "row " << row << " column " << column;
        }
        if (c.threads > 1 && !c.caller_computes) {
            ASSERT_FALSE(log.by_workers.empty());
            const int first_by_workers = *std::min_element(log.by_workers.begin(), log.by_workers.end());
            for (int row : log.by_caller) EXPECT_LT(row, first_by_workers);
        }
    }
}

// Cancel after row k while workers still compute rows ahead: cancel waits
// for them, no worker computes anything afterwards (none joins a scan
// cancelled before it took any), and the rows that follow, from the caller
// alone, are still the right ones.
TEST(RowSource, CancelStopsTheWorkersAndLaterRowsStayRight) {
    for (int threads : {2, 8}) {
        for (int taken_before : {0, 1, 9}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, cancel after " << taken_before << " rows");
            ComputeLog log;
            ScanJob job = boundary_job(40, threads);
            // The caller's first row is slow too, so that the scan takes its
            // workers (after it, when cancelled before the first row).
            job.before_compute = [&log](int row) {
                log.record(row);
                if (std::this_thread::get_id() != log.caller || row == 0) std::this_thread::sleep_for(milliseconds(5));
            };
            const auto& expected = reference_for(EscapeTest::sum);
            RowSource source(job);
            for (int row = 0; row < taken_before; ++row)
                expect_row(source.next(), expected[static_cast<size_t>(row)], row);
            auto start = std::chrono::steady_clock::now();
            source.cancel();
            EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
            size_t worker_rows = log.worker_count();
            for (int row = taken_before; row < 40; ++row)
                expect_row(source.next(), expected[static_cast<size_t>(row)], row);
            EXPECT_EQ(log.worker_count(), worker_rows);
            source.cancel();  // a second cancel is harmless
        }
    }
}

// Destroying a source with rows still in flight, or before any row was
// taken, returns once the workers are done: a worker finishes the row it
// holds, none takes a new one, and nothing runs afterwards.
TEST(RowSource, DestroyWithoutDrainingLeavesNothingRunning) {
    constexpr int threads = 6;
    for (int taken : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "destroyed after " << taken << " rows");
        ComputeLog log;
        std::atomic<bool> destroying{false};
        std::atomic<int> started_late{0};
        ScanJob job = boundary_job(40, threads);
        job.before_compute = [&](int row) {
            if (destroying) ++started_late;
            log.record(row);
            std::this_thread::sleep_for(milliseconds(5));
        };
        auto source = std::make_unique<RowSource>(job);
        for (int row = 0; row < taken; ++row) source->next();
        destroying = true;
        source.reset();
        // Only a row claimed just before the stop may start after it.
        EXPECT_LE(started_late.load(), threads - 1);
        size_t computed = log.caller_count() + log.worker_count();
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(log.caller_count() + log.worker_count(), computed);
    }
}

// While the caller waits for a worker's row, while_waiting runs on the
// calling thread, no more often than every 16 ms. (The caller's first row is
// slow, so that the scan takes a worker at all.)
TEST(RowSource, WhileWaitingKeepsTheCallerBusyAtAPace) {
    std::atomic<bool> worker_started{false};
    std::mutex started_mutex;
    std::condition_variable started;
    ComputeLog log;
    ScanJob job = boundary_job(4, 2);
    job.before_compute = [&](int row) {
        log.record(row);
        if (std::this_thread::get_id() != log.caller) {
            {
                std::lock_guard<std::mutex> lock(started_mutex);
                worker_started = true;
            }
            started.notify_all();
            std::this_thread::sleep_for(milliseconds(120));
        } else if (row == 0) {
            std::this_thread::sleep_for(milliseconds(5));
        } else {
            // The caller's later rows wait until the worker holds a row of
            // its own, so that the caller then has to wait for it.
            std::unique_lock<std::mutex> lock(started_mutex);
            started.wait_for(lock, milliseconds(5000), [&] { return worker_started.load(); });
        }
    };
    std::vector<std::chrono::steady_clock::time_point> calls;
    bool on_caller = true;
    job.while_waiting = [&] {
        calls.push_back(std::chrono::steady_clock::now());
        on_caller = on_caller && std::this_thread::get_id() == log.caller;
    };
    const auto& expected = reference_for(EscapeTest::sum);
    RowSource source(job);
    for (int row = 0; row < 4; ++row) expect_row(source.next(), expected[static_cast<size_t>(row)], row);

    EXPECT_TRUE(on_caller);
    ASSERT_GE(calls.size(), 3u) << "a wait of about 120 ms";
    for (size_t index = 1; index < calls.size(); ++index)
        EXPECT_GE(calls[index] - calls[index - 1], milliseconds(15)) << "call " << index;
}

// Interrupts and Ctrl-Z are handled on the caller's thread: the workers
// block them, and the caller's own mask is left as it was.
TEST(RowSource, WorkersLeaveTheSignalsToTheCaller) {
    ComputeLog log;
    std::atomic<int> worker_rows{0}, unblocked{0};
    ScanJob job = boundary_job(12, 3);
    job.before_compute = [&](int) {
        if (std::this_thread::get_id() == log.caller) {
            std::this_thread::sleep_for(milliseconds(3));  // leaves rows to the workers
            return;
        }
        ++worker_rows;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT})
            if (!sigismember(&mask, signal_number)) ++unblocked;
    };
    {
        RowSource source(job);
        for (int row = 0; row < 12; ++row) source.next();
    }
    sigset_t caller_mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &caller_mask);
    EXPECT_FALSE(sigismember(&caller_mask, SIGINT));
    EXPECT_GT(worker_rows.load(), 0);
    EXPECT_EQ(unblocked.load(), 0);
}

// The worker threads are shared: scans from two threads at once both get
// their own rows, and a later scan starts no threads of its own.
TEST(RowSource, ScansShareTheWorkerThreads) {
    const auto& expected = reference_for(EscapeTest::sum);
    auto scan = [&expected](int threads, bool& right) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            ScanJob job = boundary_job(40, threads);
            // Slow rows: the scans take every thread they may.
            job.before_compute = [](int) { std::this_thread::sleep_for(milliseconds(1)); };
            RowSource source(job);
            for (int row = 0; row < 40; ++row) {
                const int16_t* counts = source.next();
                right = right && std::equal(expected[static_cast<size_t>(row)].begin(),
                                            expected[static_cast<size_t>(row)].end(), counts);
            }
        }
    };
    bool first_right = true, second_right = true;
    std::thread other([&] { scan(4, second_right); });
    scan(8, first_right);
    other.join();
    EXPECT_TRUE(first_right);
    EXPECT_TRUE(second_right);

    // The threads of a later scan are threads that were there before it.
    auto living_threads = [] {
        std::vector<long> ids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ids.push_back(std::stol(entry.path().filename().string()));
        return ids;
    };
    const std::vector<long> before = living_threads();
    std::mutex mutex;
    std::vector<long> computing;
    ScanJob job = boundary_job(40, 8);
    job.before_compute = [&](int) {
        std::lock_guard<std::mutex> lock(mutex);
        computing.push_back(static_cast<long>(::gettid()));
    };
    {
        RowSource source(job);
        for (int row = 0; row < 40; ++row) source.next();
    }
    for (long id : computing)
        EXPECT_NE(std::find(before.begin(), before.end(), id), before.end()) << "thread " << id << " is new";
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORV_THREAD_SANITIZER 1
#endif
// ThreadSanitizer does not let a child of a threaded process start threads.
#ifndef ORV_THREAD_SANITIZER
// A child of fork has none of its parent's worker threads; its scans still
// get their rows, with workers of its own, and end.
TEST(RowSource, AChildOfForkScansWithWorkersOfItsOwn) {
    const auto& expected = reference_for(EscapeTest::sum);
    {
        // The parent's workers exist, and have all started before the fork:
        // under AddressSanitizer a thread still starting when the process
        // forks leaves the child a runtime lock it cannot take, so that the
        // child's own threads never start. Every row takes 2 ms, so that
        // the scans take all five workers they may; they are repeated until
        // five have computed a row (at most 5 s), and then the fork waits
        // until no thread is being started any more.
        std::mutex mutex;
        std::vector<std::thread::id> workers_seen;
        auto seen = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return workers_seen.size();
        };
        const std::thread::id caller = std::this_thread::get_id();
        ScanJob job = boundary_job(40, 6);
        job.before_compute = [&](int) {
            const std::thread::id self = std::this_thread::get_id();
            if (self != caller) {
                std::lock_guard<std::mutex> lock(mutex);
                if (std::find(workers_seen.begin(), workers_seen.end(), self) == workers_seen.end())
                    workers_seen.push_back(self);
            }
            std::this_thread::sleep_for(milliseconds(2));
        };
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen() < 5 && std::chrono::steady_clock::now() < give_up) {
            RowSource source(job);
            for (int row = 0; row < 40; ++row) source.next();
        }
        auto thread_count = [] {
            return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                 std::filesystem::directory_iterator());
        };
        for (auto count = thread_count(); std::chrono::steady_clock::now() < give_up; count = thread_count()) {
            std::this_thread::sleep_for(milliseconds(20));
            if (thread_count() == count) break;
        }
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> worker_rows{0};
        ScanJob job = boundary_job(40, 6);
        job.before_compute = [&](int) {
            if (std::this_thread::get_id() != caller) ++worker_rows;
            else std::this_thread::sleep_for(milliseconds(2));  // leaves rows to the workers
        };
        bool right = true;
        {
            RowSource source(job);
            for (int row = 0; row < 40; ++row) {
                const int16_t* counts = source.next();
                right = right && std::equal(expected[static_cast<size_t>(row)].begin(),
                                            expected[static_cast<size_t>(row)].end(), counts);
            }
        }
        ::_exit(!right ? 1 : worker_rows == 0 ? 2 : 0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child's scan did not end";
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child's rows differ; 2: no worker computed a row";
}
#endif

TEST(RowSource, ThreadCountIsTheAffinityMaskOrWhatTheUserWrote) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(scan_thread_count(), CPU_COUNT(&set));
    const struct {
        const char* text;
        int expected;  // 0: not a count, the default applies
    } cases[] = {{"3", 3}, {"1", 1}, {"1000", 256}, {"0", 0}, {"-2", 0}, {"4x", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_thread_count(c.text), c.expected) << (c.text ? c.text : "(unset)");
}

}  // namespace
}  // namespace orv
