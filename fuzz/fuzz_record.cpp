// Any bytes as a parameter file: the record check and decoding never read
// out of bounds, and a sound 28-byte record encodes back to the same bytes.
#include <cstdint>
#include <cstring>

#include "storage/stored_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    const Result whole = check_record(data, size);
    if (size >= record_size) {
        GraphParams params = decode_record(data);
        RecordBytes again = encode_record(params);
        if (std::memcmp(again.data(), data, record_size) != 0) __builtin_trap();
        int rows = rows_to_take(params.rows_done, size * 1000);
        if (whole && (rows < 1 || rows > raster_rows)) __builtin_trap();
    }
    return 0;
}
