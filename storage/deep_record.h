// DeepRecord: the record of a deep graph, a view finer than doubles
// resolve, kept in NAME.deep in the place of NAME.prm (whose 28 bytes of
// doubles cannot hold it). Its raster (NAME.grf) and colours (NAME.rgb)
// are a standard graph's.
//
// The file is text, one "key = value" per line, in this order and nothing
// else:
//   # Orvantis deep graph
//   version = 1
//   re = -1.7497219297423
//   im = 0.0000000000000000000000000000000000000001
//   size = 2e-50
//   limit = 50000
//   test = sum
//   rows_done = 000
// re, im and size are decimal numbers of any length (storage/decimal_text.h),
// kept exactly as they were typed or computed; limit is 1 to 2,000,000,000
// written without leading zeros; test is sum (|re| + |im| >= 2) or square
// (re^2 + im^2 >= 2), the test the rows are computed with; rows_done
// follows the standard record's rule (storage/raster.h), always three
// digits. The reader takes only what the writer writes, byte for byte, so
// a record that was damaged or edited by hand is refused with the reason.
//
// The record is written whole once, when the graph starts, and afterwards
// only its three rows_done digits are written again, in place, after every
// stored row: a few bytes at a fixed place, like the standard record's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/binary_file.h"
#include "storage/graph_lock.h"
#include "storage/graph_store.h"
#include "storage/result.h"

namespace orv {

constexpr int deep_record_version = 1;
// The highest iteration limit a deep record holds.
constexpr int32_t deep_record_limit_most = 2'000'000'000;
// The longest record read: far more than any view needs.
constexpr size_t deep_record_most_bytes = size_t{64} * 1024;

struct DeepRecord {
    std::string re, im, size;
    int32_t limit = 0;
    bool square_test = false;  // the square test; otherwise the sum test
    int16_t rows_done = 0;
    bool operator==(const DeepRecord&) const = default;
};

// The record's text.
std::string encode_deep_record(const DeepRecord& record);

// Reads a record's whole text. Fails, saying what is wrong in words ("line
// 5: the limit must be a whole number from 1 to 2000000000"), when it is
// not a record as encode_deep_record writes it; record is then left alone.
Result decode_deep_record(std::string_view text, DeepRecord& record);

// Reads the record from the start of an open file (at most
// deep_record_most_bytes; a longer file is refused).
Result read_deep_record(BinaryFile& file, DeepRecord& record);

// Writes rows_done into the record's file in place (the file holds the
// record as encoded from `record`, whose other fields say where the digits are).
Result store_deep_rows_done(BinaryFile& file, const DeepRecord& record);

// Gives a graph whose files were made for a standard record (lock holds its
// empty record file, NAME.prm or last.prm, and files.prm_stream may be open
// on it) the deep record instead: the record is written whole to
// deep_name (never over a file that is there) and is locked before it
// appears under that name, so no other program can take it first; then the
// empty record file goes, lock holds deep_name and files.prm_stream is open
// on it for the rows_done updates. On failure deep_name is not left behind,
// and the graph is to be discarded as one whose first record could not be
// stored (discard_new_graph).
Result start_deep_record(GraphLock& lock, GraphFiles& files, const std::string& deep_name, const DeepRecord& record);

}  // namespace orv
