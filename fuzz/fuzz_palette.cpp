// Any bytes as a palette file: it fills the table only as far as it goes,
// and entry 255 is black after reading.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "palette/palette.h"
#include "storage/binary_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    Palette palette{};
    palette_from_bytes(palette, data, size);
    static std::string path = [] {
        char pattern[] = "/tmp/orvantis-fuzz-palette-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        return std::string(pattern);
    }();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    Palette loaded{};
    read_palette_or_default(path, loaded);
    if (!(loaded[255] == Rgb{0, 0, 0})) __builtin_trap();
    return 0;
}
