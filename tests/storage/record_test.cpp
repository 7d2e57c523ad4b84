// The 28-byte GraphParams record: field order, widths and byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "storage/graph_params.h"

namespace orv {
namespace {

RecordBytes bytes_from_hex(const char* hex) {
    RecordBytes bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        std::sscanf(hex + 2 * i, "%2x", &value);
        bytes[i] = static_cast<uint8_t>(value);
    }
    return bytes;
}

// A complete graph of size 3 centred on (-0.5, 0) with multiplier 1.
TEST(GraphRecord, KnownRecordEncodesByteForByte) {
    GraphParams params{250, 481, 3.0, -0.5, 0.0};
    RecordBytes expected = bytes_from_hex("fa00"
                                          "e101"
                                          "0000000000000840"
                                          "000000000000e0bf"
                                          "0000000000000000");
    EXPECT_EQ(encode_record(params), expected);
    EXPECT_EQ(decode_record(expected.data()), params);
}

// Each field at its own offset, little-endian: distinct values per field
// catch swapped fields and wrong byte orders.
TEST(GraphRecord, FieldsSitAtTheirOffsetsLittleEndian) {
    GraphParams params{0x0102, static_cast<int16_t>(0xFEDC), 1.0, -2.0, 0x1.123456789abcdp+3};
    RecordBytes bytes = encode_record(params);
    const uint8_t head[4] = {0x02, 0x01, 0xDC, 0xFE};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 4), 0);
    const uint8_t size[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const uint8_t re_center[8] = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};
    const uint8_t im_center[8] = {0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x21, 0x40};
    EXPECT_EQ(std::memcmp(bytes.data() + 4, size, 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, re_center, 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 20, im_center, 8), 0);
    EXPECT_EQ(decode_record(bytes.data()), params);
}

// Values at the edges of their types survive the round trip bit for bit.
TEST(GraphRecord, RoundTripKeepsEveryBit) {
    const GraphParams cases[] = {
        {-32768, 32767, -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()},
        {2500, 0, 1e-300, -0.743643887037151, 0.131825904205330},
        {-1, -1, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0x1p-1074},
    };
    for (const GraphParams& params : cases) {
        GraphParams back = decode_record(encode_record(params).data());
        EXPECT_EQ(back.max_iter, params.max_iter);
        EXPECT_EQ(back.rows_done, params.rows_done);
        EXPECT_EQ(std::memcmp(&back.size, &params.size, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&back.re_center, &params.re_center, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&back.im_center, &params.im_center, sizeof(double)), 0);
    }
    // A NaN keeps its payload too.
    RecordBytes bytes = encode_record(GraphParams{1, 2, std::nan("7"), 0.0, 0.0});
    EXPECT_EQ(encode_record(decode_record(bytes.data())), bytes);
}

}  // namespace
}  // namespace orv
