// RowSource: the escape counts of the rows of one scan, handed out strictly
// in order (the bottom row first). The imaginary parts of the rows are the
// repeated-addition sequence from the first row's value, and the real parts
// of the columns the same sequence for every row, so every row can be
// computed on its own, ahead of time, by worker threads; next() returns the
// rows in order and computes a row on the calling thread when no worker has
// it. Destroying the source (or cancel()) discards whatever was computed
// ahead. The worker threads belong to the process: started by the first
// source that needs them and shared by every source after it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "render/escape.h"
#include "render/kernels.h"

namespace orv {

constexpr int row_length = 640;

struct ScanJob {
    std::array<double, row_length> c_re{};  // real part of each column
    double first_c_im = 0.0;                // imaginary part of the first row
    double step = 0.0;                      // added to c_im after each row
    int rows = 0;                           // rows in the scan
    int16_t max_iter = 0;
    EscapeTest test = EscapeTest::sum;
    const RowKernel* kernel = nullptr;  // nullptr: the fastest kernel
    int threads = 1;                    // threads computing, the caller's included
    // Called on the calling thread, about every 16 ms, while next() waits
    // for a row a worker is computing (to keep a window responsive).
    std::function<void()> while_waiting;
    // Called just before a row is computed, on the thread computing it (a
    // row may be computed in parts by several threads: on the thread of its
    // first part, before that part); for tests that slow some rows down.
    std::function<void(int row)> before_compute;
};

// The columns' real parts: x_origin, then repeated extended additions of step.
std::array<double, row_length> column_real_parts(double x_origin, double step);

class RowSource {
public:
    explicit RowSource(const ScanJob& job);
    ~RowSource();
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    // The counts of the next row of the scan, in order; valid until the next
    // call. Rows past job.rows are computed on the calling thread.
    const int16_t* next();
    // Stops the workers and waits for them; a worker finishes the row it is
    // computing first. Rows computed ahead are not needed any more; next()
    // still works afterwards, on the calling thread alone.
    void cancel();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The number of threads a scan uses by default: the CPUs of this process's
// affinity mask, at least 1.
int scan_thread_count();
// A thread count as the user writes one: a positive decimal number (held to
// 256), or 0 for anything else.
int parse_thread_count(const char* text);

}  // namespace orv
