// DeepRowSource: the counts of a deep view's rows in the order a scan takes
// them, computed ahead by worker threads.
//
// A graph's scan goes from the bottom row up and may start at any row (a
// resumed graph); a picture written from the top goes down. Every row of a
// deep view can be computed on its own (its points are exact, not reached
// by repeated addition), so the source hands out any run of rows in either
// direction, and the counts do not depend on where the run starts, on the
// direction, on the thread count or on the kernel. Rows are cut into parts
// of a few dozen pixels that the threads claim in order, so that a slow
// part (pixels computed again, or directly) holds up no more than itself.
// Destroying the source, or cancel(), stops the workers after the part they
// are computing and discards what was computed ahead.
#pragma once

#include <functional>
#include <memory>

#include "render/deep_engine.h"

namespace orv {

struct DeepScan {
    const DeepEngine* engine = nullptr;  // outlives the source
    int first_row = 0;                   // the row handed out first (0 the top)
    int rows = 0;                        // how many rows, held to the raster
    bool upward = true;                  // first_row, first_row - 1, ...; else first_row, first_row + 1, ...
    int threads = 1;                     // threads computing, the caller's included
    const DeepKernel* kernel = nullptr;  // nullptr: the fastest
    // Called on the calling thread about every 16 ms while next() waits for
    // a part a worker is computing (to keep a window responsive).
    std::function<void()> while_waiting;
};

class DeepRowSource {
public:
    explicit DeepRowSource(const DeepScan& scan);
    ~DeepRowSource();
    DeepRowSource(const DeepRowSource&) = delete;
    DeepRowSource& operator=(const DeepRowSource&) = delete;

    // The counts of the next row (columns() of them), valid until the next
    // call; nullptr after the last row.
    const int32_t* next();
    // The row whose counts next() gave last.
    int row() const;
    int columns() const;
    // Stops the workers and waits for them; next() still works afterwards,
    // on the calling thread alone.
    void cancel();
    // The counters of every part computed so far.
    DeepStats stats() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace orv
