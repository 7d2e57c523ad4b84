#include "render/row_source.h"

#include <sched.h>

#include <cstdlib>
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

// Single-threaded for now: each row is computed when it is asked for.
struct RowSource::State {
    ScanJob job;
    const RowKernel* kernel = nullptr;
    double c_im = 0.0;
    int next_row = 0;
    std::array<int16_t, row_length> counts{};
};

RowSource::RowSource(const ScanJob& job) : state_(std::make_unique<State>()) {
    state_->job = job;
    state_->kernel = job.kernel != nullptr ? job.kernel : &fastest_kernel();
    state_->c_im = job.first_c_im;
}

RowSource::~RowSource() = default;

const int16_t* RowSource::next() {
    State& s = *state_;
    s.kernel->counts(s.job.c_re.data(), row_length, s.c_im, s.job.max_iter, s.job.test, s.counts.data());
    s.c_im = extended_add(s.c_im, s.job.step);
    ++s.next_row;
    return s.counts.data();
}

void RowSource::cancel() {}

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
