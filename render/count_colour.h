// The colour of a pixel from its escape count, the one rule for the scan
// and for pictures made from a graph's view: colour = count / scaling in
// 16 bits. The raster stores the colour's low 8 bits; the board is given
// the colour widened with its sign.
#pragma once

#include <cstdint>

namespace orv {

struct PixelColour {
    uint8_t stored = 0;  // the byte the raster holds
    uint32_t board = 0;  // the colour set on the board
};

constexpr PixelColour colour_of_count(int16_t count, int16_t scaling) {
    const auto colour = static_cast<int16_t>(count / scaling);
    return {static_cast<uint8_t>(colour & 0xFF), static_cast<uint32_t>(static_cast<int32_t>(colour))};
}

}  // namespace orv
