#include "picture/computed_rows.h"

#include "render/count_colour.h"

namespace orv {

namespace {
class StandardRows : public ComputedRows {
public:
    StandardRows(const ScanJob& job, int16_t scaling) : columns_(job.c_re.size()), scaling_(scaling), source_(job) {}
    void next(uint8_t* colours) override {
        const int16_t* counts = source_.next();
        for (size_t column = 0; column < columns_; ++column)
            colours[column] = colour_of_count(counts[column], scaling_).stored;
    }
    void cancel() override { source_.cancel(); }

private:
    size_t columns_;
    int16_t scaling_;
    RowSource source_;
};
}  // namespace

std::unique_ptr<ComputedRows> standard_computed_rows(const ScanJob& job, int16_t scaling) {
    return std::make_unique<StandardRows>(job, scaling);
}

}  // namespace orv
