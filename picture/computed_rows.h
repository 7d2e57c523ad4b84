// The rows of a picture that are computed (not taken from the stored
// raster), handed out from the top down as colour indices: a standard
// graph's through its row source and the count-to-colour rule, a deep
// graph's through the deep engine and the deep colour rule.
#pragma once

#include <cstdint>
#include <memory>

#include "render/row_source.h"

namespace orv {

class ComputedRows {
public:
    virtual ~ComputedRows() = default;
    // The colour indices of the next row (the picture's width of them).
    virtual void next(uint8_t* colours) = 0;
    // Stops computing ahead.
    virtual void cancel() = 0;
};

// A standard graph's rows: the job's counts divided by scaling, by the
// threads that compute them.
std::unique_ptr<ComputedRows> standard_computed_rows(const ScanJob& job, int16_t scaling);

}  // namespace orv
