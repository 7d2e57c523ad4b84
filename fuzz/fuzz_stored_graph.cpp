// Any bytes as the files of a stored graph (record, raster and palette),
// opened by the whole program in-process: naming the graph must neither
// crash nor read out of bounds, and a damaged record leaves the raster as it
// was. The input is split as: one byte of record length, two bytes of
// raster length, then the record, the raster and the palette file. The
// iteration limit is folded into -100..499 so that one input stays quick.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "support/scripted_console.h"

namespace {
void write_file(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}
std::vector<uint8_t> read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    static bool in_directory = [] {
        char pattern[] = "/tmp/orvantis-fuzz-graph-XXXXXX";
        return mkdtemp(pattern) != nullptr && chdir(pattern) == 0;
    }();
    if (!in_directory || size < 3) return 0;
    size_t prm_size = std::min<size_t>(data[0], size - 3);
    size_t grf_size = std::min<size_t>(static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8),
                                       size - 3 - prm_size);
    std::vector<uint8_t> prm(data + 3, data + 3 + prm_size);
    if (prm.size() >= 2) {
        int folded = (static_cast<int16_t>(prm[0] | (prm[1] << 8)) % 600 + 600) % 600 - 100;
        prm[0] = static_cast<uint8_t>(folded & 0xFF);
        prm[1] = static_cast<uint8_t>((folded >> 8) & 0xFF);
    }
    const uint8_t* grf = data + 3 + prm_size;
    const uint8_t* rgb = grf + grf_size;
    size_t rgb_size = size - 3 - prm_size - grf_size;
    write_file("g.prm", prm.data(), prm.size());
    write_file("g.grf", grf, grf_size);
    if (rgb_size > 0) write_file("g.rgb", rgb, rgb_size);
    else std::remove("g.rgb");
    std::vector<uint8_t> raster_before = read_file("g.grf");

    MemoryBoard board;
    ScriptedConsole console;
    console.type("g\n\x1b");
    Run run(board, console);
    run.render.threads = 1;
    int status = run_program(run, {});
    if (status != 0 && status != 1) __builtin_trap();
    // A record that was refused leaves the raster exactly as it was.
    if (console.transcript().find("damaged") != std::string::npos && read_file("g.grf") != raster_before)
        __builtin_trap();
    return 0;
}
