#include "board/picture_layout.h"

#include <algorithm>
#include <limits>

#include "board/board.h"

namespace orv {

namespace {
// Division that rounds toward minus infinity (the divisor is positive).
long long floor_divide(long long value, long long divisor) {
    long long quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

int16_t held_to_16_bits(long long value) {
    return static_cast<int16_t>(std::clamp<long long>(value, std::numeric_limits<int16_t>::min(),
                                                      std::numeric_limits<int16_t>::max()));
}
}  // namespace

PictureArea picture_area(int output_width, int output_height) {
    PictureArea area;
    if (output_width <= 0 || output_height <= 0) return area;
    const int scale = std::min(output_width / screen_width, output_height / screen_height);
    if (scale >= 1) {
        area.width = screen_width * scale;
        area.height = screen_height * scale;
    } else if (static_cast<long long>(output_width) * screen_height <=
               static_cast<long long>(output_height) * screen_width) {
        // Too small for the picture: as wide as the area, 3/4 as high.
        area.width = output_width;
        area.height = std::max(1, output_width * screen_height / screen_width);
    } else {
        area.height = output_height;
        area.width = std::max(1, output_height * screen_width / screen_height);
    }
    area.x = (output_width - area.width) / 2;
    area.y = (output_height - area.height) / 2;
    return area;
}

BoardPixel board_pixel_at(const PictureArea& area, int x, int y) {
    BoardPixel pixel;
    if (area.width <= 0 || area.height <= 0) return pixel;
    const long long column = floor_divide((static_cast<long long>(x) - area.x) * screen_width, area.width);
    const long long row = floor_divide((static_cast<long long>(y) - area.y) * screen_height, area.height);
    pixel.x = held_to_16_bits(column);
    pixel.y = held_to_16_bits(row);
    pixel.on_picture = column >= 0 && column < screen_width && row >= 0 && row < screen_height;
    return pixel;
}

}  // namespace orv
