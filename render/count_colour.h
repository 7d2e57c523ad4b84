// The colour of a pixel from its escape count, the one rule for the scan
// and for pictures made from a graph's view: colour = count / scaling in
// 16 bits. The raster stores the colour's low 8 bits; the board is given
// the colour widened with its sign.
#pragma once

#include <cstdint>
#include <vector>

namespace orv {

struct PixelColour {
    uint8_t stored = 0;  // the byte the raster holds
    uint32_t board = 0;  // the colour set on the board
};

constexpr PixelColour colour_of_count(int16_t count, int16_t scaling) {
    const auto colour = static_cast<int16_t>(count / scaling);
    return {static_cast<uint8_t>(colour & 0xFF), static_cast<uint32_t>(static_cast<int32_t>(colour))};
}

// colour_of_count with one scaling, looked up for the counts a kernel gives
// (0 to the iteration limit) rather than divided: a division per pixel is
// the dearest step of turning rows of counts into colours.
class CountColours {
public:
    CountColours(int16_t scaling, int16_t max_iter) : scaling_(scaling) {
        colours_.resize(static_cast<size_t>(max_iter > 0 ? max_iter : 0) + 1);
        for (size_t count = 0; count < colours_.size(); ++count)
            colours_[count] = static_cast<int16_t>(static_cast<int16_t>(count) / scaling);
    }
    PixelColour operator()(int16_t count) const {
        const auto index = static_cast<uint16_t>(count);
        const auto colour = index < colours_.size() ? colours_[index] : static_cast<int16_t>(count / scaling_);
        return {static_cast<uint8_t>(colour & 0xFF), static_cast<uint32_t>(static_cast<int32_t>(colour))};
    }

private:
    int16_t scaling_;
    std::vector<int16_t> colours_;  // of the counts 0 to max_iter
};

}  // namespace orv
