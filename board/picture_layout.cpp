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

long long ceiling_divide(long long value, long long divisor) { return -floor_divide(-value, divisor); }

// The board pixel whose block holds output pixel `offset`: the one under
// the output pixel's centre, offset + 1/2.
long long board_index_under(long long offset, int shown, int board_size) {
    return floor_divide((2 * offset + 1) * board_size, 2LL * shown);
}

int16_t held_to_16_bits(long long value) {
    return static_cast<int16_t>(std::clamp<long long>(value, std::numeric_limits<int16_t>::min(),
                                                      std::numeric_limits<int16_t>::max()));
}
}  // namespace

PictureArea picture_area(int output_width, int output_height) {
    PictureArea area;
    if (output_width <= 0 || output_height <= 0) return area;
    // The largest 4:3 rectangle that fits: as wide as the area when it is
    // no wider than 4:3, else as high.
    if (static_cast<long long>(output_width) * screen_height <= static_cast<long long>(output_height) * screen_width) {
        area.width = output_width;
        area.height = std::max(1,
                               static_cast<int>(static_cast<long long>(output_width) * screen_height / screen_width));
    } else {
        area.height = output_height;
        area.width = std::max(1,
                              static_cast<int>(static_cast<long long>(output_height) * screen_width / screen_height));
    }
    area.x = (output_width - area.width) / 2;
    area.y = (output_height - area.height) / 2;
    return area;
}

// The first output pixel whose centre lies at or past the start of board
// pixel `index`: the smallest d with (2d + 1) * board_size >= 2 * shown * index.
int block_start(int index, int shown, int board_size) {
    if (shown <= 0 || board_size <= 0) return 0;
    return static_cast<int>(ceiling_divide(2LL * shown * index - board_size, 2LL * board_size));
}

BoardPixel board_pixel_at(const PictureArea& area, int x, int y) {
    BoardPixel pixel;
    if (area.width <= 0 || area.height <= 0) return pixel;
    const long long column = board_index_under(static_cast<long long>(x) - area.x, area.width, screen_width);
    const long long row = board_index_under(static_cast<long long>(y) - area.y, area.height, screen_height);
    pixel.x = held_to_16_bits(column);
    pixel.y = held_to_16_bits(row);
    pixel.on_picture = column >= 0 && column < screen_width && row >= 0 && row < screen_height;
    return pixel;
}

}  // namespace orv
