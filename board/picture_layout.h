// Where the board's 640 x 480 picture lies in a display's drawing area, and
// which board pixel lies under a point of that area.
//
// The picture is shown as large as a whole multiple of it fits, centred,
// with black around it (letterboxed), so every board pixel is a square
// block of output pixels. An area smaller than the picture itself (a window
// manager that ignored the window's minimum size) shows it scaled down to
// fit, keeping its 4:3 shape: the picture is never cropped.
#pragma once

#include <cstdint>

namespace orv {

struct PictureArea {
    int x = 0, y = 0;           // top-left corner in the drawing area
    int width = 0, height = 0;  // 0 when the area is empty (a minimised window)
    bool operator==(const PictureArea&) const = default;
};

PictureArea picture_area(int output_width, int output_height);

// The board pixel under the output point (x, y): rounded down, so that
// points left of or above the picture give negative pixels and points on
// the border after it give pixels past 639 or 479. Off the 16-bit range
// the values are held at its ends.
struct BoardPixel {
    int16_t x = 0, y = 0;
    bool on_picture = false;  // within the 640 x 480 screen
    bool operator==(const BoardPixel&) const = default;
};
BoardPixel board_pixel_at(const PictureArea& area, int x, int y);

}  // namespace orv
