// RowSource: the escape counts of the rows of one scan, handed out strictly
// in order. A graph's scan goes from the bottom row up: the imaginary parts
// of the rows are the repeated-addition sequence from the first row's value.
// A picture written from the top down lists its rows' imaginary parts
// instead, in the order they are wanted. The real parts of the columns are
// the same for every row, and there may be any number of them (640 for a
// graph, more for a finer raster), so every row can be computed on its own,
// ahead of time, by worker threads; next() returns the rows in order and
// computes a row on the calling thread when no worker has it. Destroying the
// source (or cancel()) discards whatever was computed ahead. The worker
// threads belong to the process: started by the first source that needs
// them and shared by every source after it. A kernel with cycle checks runs
// each row, or part of one, with or without them, as the pieces before it
// found they paid (render/kernel_cycle_choice.h); the counts are the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "render/escape.h"
#include "render/kernels.h"
#include "storage/raster.h"

namespace orv {

// The columns of a graph's row.
constexpr int row_length = raster_columns;

struct ScanJob {
    std::vector<double> c_re;  // real part of each column; as many as the rows are long
    double first_c_im = 0.0;   // imaginary part of the first row
    double step = 0.0;         // added to c_im after each row
    int rows = 0;              // rows in the scan
    // When not empty: the imaginary part of each row, in the order next()
    // hands the rows out, in place of first_c_im and step; rows is then its
    // size, and there are no rows past them.
    std::vector<double> row_c_im;
    int16_t max_iter = 0;
    EscapeTest test = EscapeTest::sum;
    // Above 0: the threads that compute a row also turn its counts into the
    // colours a raster stores (colour_of_count with this scaling), and
    // next_colours() hands those out, so that a caller who only writes the
    // colours does not convert every pixel itself.
    int16_t colour_scaling = 0;
    const RowKernel* kernel = nullptr;  // nullptr: the fastest kernel
    int threads = 1;                    // threads computing, the caller's included
    // false: the caller computes only until the first worker has joined,
    // then takes the rows the workers computed (a caller with work of its
    // own, writing a picture, never holds a row up), and `threads` workers
    // may join it. One thread is the caller alone either way.
    bool caller_computes = true;
    // Called on the calling thread, about every 16 ms, while next() waits
    // for a row a worker is computing (to keep a window responsive).
    std::function<void()> while_waiting;
    // Called just before a row is computed, on the thread computing it (a
    // row may be computed in parts by several threads: on the thread of its
    // first part, before that part); for tests that slow some rows down.
    std::function<void(int row)> before_compute;
};

// The columns' real parts: x_origin, then repeated extended additions of step.
std::vector<double> column_real_parts(double x_origin, double step, int columns = row_length);

class RowSource {
public:
    explicit RowSource(const ScanJob& job);
    ~RowSource();
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    // The counts of the next row of the scan, in order (one per column);
    // valid until the next call. Rows past job.rows continue the sequence
    // and are computed on the calling thread; with listed imaginary parts
    // there are none, and next() gives nullptr.
    const int16_t* next();
    // The next row as next() gives it, as its stored colours instead of its
    // counts (job.colour_scaling above 0); valid until the next call.
    const uint8_t* next_colours();
    // Columns per row.
    int row_width() const;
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
// The threads asked for (0 or below: none asked), or scan_thread_count().
inline int threads_or_default(int asked) { return asked > 0 ? asked : scan_thread_count(); }
// A thread count as the user writes one: a positive decimal number (held to
// 256), or 0 for anything else.
int parse_thread_count(const char* text);

}  // namespace orv
