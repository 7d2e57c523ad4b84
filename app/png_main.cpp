// orvantis-png NAME [OUT.png]: writes the stored graph NAME as an indexed
// PNG through its palette file (or the default colours); rows not yet
// computed are black.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board/png_writer.h"
#include "palette/palette.h"
#include "storage/graph_names.h"
#include "storage/stored_graph.h"

int main(int argc, char** argv) {
    using namespace orv;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: orvantis-png NAME [OUT.png]\n");
        return 2;
    }
    std::string name = argv[1];
    std::string out = argc == 3 ? argv[2] : name + ".png";
    StoredGraph graph;
    if (auto problem = read_stored_graph(name, graph)) {
        std::fprintf(stderr, "orvantis-png: %s\n", problem->c_str());
        return 1;
    }
    Palette palette{};
    read_palette_or_default(graph_file_name(name, extension_palette), palette);
    // Entry 255 is black whatever the palette file says: it marks rows not computed.
    std::vector<uint8_t> picture(static_cast<size_t>(640) * 480, colour_preview);
    for (int k = 0; k < graph.rows; ++k)
        std::copy_n(graph.raster.data() + static_cast<size_t>(k) * row_bytes, row_bytes,
                    picture.data() + static_cast<size_t>(479 - k) * row_bytes);
    auto colours = palette_to_bytes(palette);
    if (!write_indexed_png(out, picture.data(), 640, 480, colours.data())) {
        std::fprintf(stderr, "orvantis-png: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d of 480 rows\n", out.c_str(), graph.rows);
    return 0;
}
