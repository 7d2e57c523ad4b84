#include "picture/computed_rows.h"

#include <algorithm>

namespace orv {

namespace {
// The job with its colours made by the threads that compute the rows.
ScanJob making_colours(ScanJob job, int16_t scaling) {
    job.colour_scaling = scaling;
    return job;
}

class StandardRows : public ComputedRows {
public:
    StandardRows(const ScanJob& job, int16_t scaling)
        : columns_(job.c_re.size()), source_(making_colours(job, scaling)) {}
    void next(uint8_t* colours) override { std::copy_n(source_.next_colours(), columns_, colours); }
    void cancel() override { source_.cancel(); }

private:
    size_t columns_;
    RowSource source_;
};
}  // namespace

std::unique_ptr<ComputedRows> standard_computed_rows(const ScanJob& job, int16_t scaling) {
    return std::make_unique<StandardRows>(job, scaling);
}

}  // namespace orv
