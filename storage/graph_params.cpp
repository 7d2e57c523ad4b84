/*
 * Converts a graph's parameters to and from their 28 stored bytes, building each number by shifts
 * so the file is little-endian whatever the machine's own byte order. Encoding and decoding must
 * keep the same offsets.
 */
#include "storage/graph_params.h"

#include <bit>
#include <cstring>

namespace orv {

namespace {
void put16(uint8_t* out, int16_t value) {
    // Unsigned bits keep the sign out of the shift: -2 becomes 0xFFFE, stored as FE FF.
    auto bits = static_cast<uint16_t>(value);
    out[0] = static_cast<uint8_t>(bits & 0xFF);
    out[1] = static_cast<uint8_t>(bits >> 8);
}
void put_double(uint8_t* out, double value) {
    auto bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}
int16_t get16(const uint8_t* in) { return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8))); }
double get_double(const uint8_t* in) {
    uint64_t bits = 0;
    // Each byte is widened before the shift, since shifting a promoted int by up to 56 bits would
    // be undefined.
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}
}  // namespace

RecordBytes encode_record(const GraphParams& params) {
    RecordBytes bytes{};
    put16(bytes.data(), params.max_iter);
    put16(bytes.data() + 2, params.rows_done);
    put_double(bytes.data() + 4, params.size);
    put_double(bytes.data() + 12, params.re_center);
    put_double(bytes.data() + 20, params.im_center);
    return bytes;
}

GraphParams decode_record(const uint8_t* bytes) {
    GraphParams params;
    params.max_iter = get16(bytes);
    params.rows_done = get16(bytes + 2);
    params.size = get_double(bytes + 4);
    params.re_center = get_double(bytes + 12);
    params.im_center = get_double(bytes + 20);
    return params;
}

}  // namespace orv
