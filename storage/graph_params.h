// GraphParams: the 28-byte record of a graph, the whole content of its
// parameter file. Little-endian, no gaps:
//   0  int16  max_iter    iteration limit (scaling x 250)
//   2  int16  rows_done   progress: 0, then 1 + the rows stored (storage/raster.h)
//   4  double size        height of the plotted region
//  12  double re_center
//  20  double im_center
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/raster.h"

namespace orv {

constexpr size_t record_size = 28;
constexpr size_t palette_bytes = 768;

struct GraphParams {
    int16_t max_iter = 0;
    int16_t rows_done = 0;
    double size = 0.0;
    double re_center = 0.0;
    double im_center = 0.0;
    bool operator==(const GraphParams&) const = default;
};

using RecordBytes = std::array<uint8_t, record_size>;

// The multiplier rule. A graph's iteration limit is its multiplier times
// 250; the record holds only the limit, so a stored graph's multiplier is
// derived back from it: 1 for a limit up to 250, otherwise the limit / 250
// (truncated), which gives back the multiplier of every limit made here.
constexpr int16_t iterations_per_multiplier = 250;
constexpr int16_t limit_for_multiplier(int16_t multiplier) {
    return static_cast<int16_t>(multiplier * iterations_per_multiplier);
}
constexpr int16_t multiplier_for_limit(int16_t max_iter) {
    return max_iter <= iterations_per_multiplier ? int16_t{1}
                                                 : static_cast<int16_t>(max_iter / iterations_per_multiplier);
}
// The multipliers a new graph accepts, 1 to 10; any other answer counts as 1.
constexpr int16_t accepted_multiplier(long answer) {
    return answer >= 1 && answer <= 10 ? static_cast<int16_t>(answer) : int16_t{1};
}

RecordBytes encode_record(const GraphParams& params);
// Decodes the first 28 bytes; the caller checks that there are 28.
GraphParams decode_record(const uint8_t* bytes);

}  // namespace orv
