// GraphParams: the 28-byte record of a graph, the whole content of its
// parameter file. Little-endian, no gaps:
//   0  int16  max_iter    iteration limit (scaling x 250)
//   2  int16  rows_done   480 minus the next screen row to compute
//   4  double size        height of the plotted region
//  12  double re_center
//  20  double im_center
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

constexpr size_t record_size = 28;
constexpr size_t row_bytes = 640;
constexpr size_t palette_bytes = 768;
constexpr int16_t rows_done_complete = 481;

struct GraphParams {
    int16_t max_iter = 0;
    int16_t rows_done = 0;
    double size = 0.0;
    double re_center = 0.0;
    double im_center = 0.0;
    bool operator==(const GraphParams&) const = default;
};

using RecordBytes = std::array<uint8_t, record_size>;

RecordBytes encode_record(const GraphParams& params);
// Decodes the first 28 bytes; the caller checks that there are 28.
GraphParams decode_record(const uint8_t* bytes);

}  // namespace orv
