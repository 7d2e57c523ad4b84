#include "render/deep_preparation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "render/quiet_signals.h"

namespace orv {

DeepView deep_view_of(const DeepRecord& record) {
    return DeepView{record.re, record.im, record.size, record.limit,
                    record.square_test ? EscapeTest::square : EscapeTest::sum};
}

namespace {
// How often the caller is called back while the engine is prepared.
constexpr auto preparation_slice = std::chrono::milliseconds(16);

// The end of a preparation, as the worker leaves it.
struct Preparation {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
};
}  // namespace

std::unique_ptr<DeepEngine> prepare_deep_engine(const DeepView& view, int scale, int threads, std::string& problem,
                                                const std::function<bool()>& keep_waiting) {
    if (!keep_waiting) return DeepEngine::prepare(view, scale, problem, nullptr, threads);
    std::atomic<bool> stop{false};
    std::unique_ptr<DeepEngine> engine;
    Preparation preparation;
    std::thread worker;
    try {
        const QuietSignals quiet;
        worker = std::thread([&] {
            try {
                engine = DeepEngine::prepare(view, scale, problem, &stop, threads);
            } catch (...) {
                preparation.failure = std::current_exception();  // memory that ran out, said on the caller's thread
            }
            const std::lock_guard<std::mutex> lock(preparation.mutex);
            preparation.done = true;
            preparation.finished.notify_one();
        });
    } catch (const std::system_error&) {
        // No thread to prepare on: the preparation runs here, to its end.
        return DeepEngine::prepare(view, scale, problem, nullptr, threads);
    }
    std::unique_lock<std::mutex> lock(preparation.mutex);
    while (!preparation.finished.wait_for(lock, preparation_slice, [&] { return preparation.done; })) {
        lock.unlock();
        if (!stop && !keep_waiting()) stop = true;
        lock.lock();
    }
    lock.unlock();
    worker.join();
    if (preparation.failure) std::rethrow_exception(preparation.failure);
    return engine;
}

}  // namespace orv
