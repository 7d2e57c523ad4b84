// Any bytes as a deep graph's record: the reader never reads out of bounds,
// and whatever it takes is exactly what the writer writes for the record
// read, every value a decimal number and every count in range.
#include <cstdint>
#include <string_view>

#include "storage/decimal_text.h"
#include "storage/deep_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DeepRecord record;
    if (!decode_deep_record(text, record)) return 0;
    if (encode_deep_record(record) != text) __builtin_trap();
    if (!is_decimal_number(record.re) || !is_decimal_number(record.im) || !is_decimal_number(record.size))
        __builtin_trap();
    if (record.limit < 1 || record.limit > deep_record_limit_most || record.rows_done < 0 ||
        record.rows_done > rows_done_complete)
        __builtin_trap();
    return 0;
}
