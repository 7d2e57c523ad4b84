// Where the board's 640 x 480 picture lies in a display's drawing area, which
// output pixels show each board pixel, and which board pixel lies under a
// point of that area.
//
// The picture is shown as large as the area allows at 4:3, centred, with
// black around it on two sides (letterboxed), never cropped. Each board
// pixel is shown as a block of whole output pixels, sampled at the output
// pixels' centres (nearest sampling): at a whole multiple every block is a
// square of that many pixels, and at the sizes in between the blocks are
// one of the two whole sizes around the scale. An area smaller than the
// picture (a window manager that ignored the window's minimum size) leaves
// some board pixels without a block.
//
// board_pixel_at is the inverse of the blocks: the output point (x, y) lies
// in the block of the board pixel it names, so a pointer lands on the pixel
// shown under it at every size.
#pragma once

#include <cstdint>

namespace orv {

struct PictureArea {
    int x = 0, y = 0;           // top-left corner in the drawing area
    int width = 0, height = 0;  // 0 when the area is empty (a minimised window)
    bool operator==(const PictureArea&) const = default;
};

PictureArea picture_area(int output_width, int output_height);

// Along one axis of a picture shown over `shown` output pixels for
// `board_size` board pixels: the first output pixel (counted from the
// picture's edge) of the block of board pixel `index`. The block ends where
// the one of index + 1 begins; board_size gives the picture's far edge.
int block_start(int index, int shown, int board_size);

// The board pixel under the output point (x, y): points left of or above
// the picture give negative pixels and points on the border after it give
// pixels past 639 or 479. Off the 16-bit range the values are held at its
// ends.
struct BoardPixel {
    int16_t x = 0, y = 0;
    bool on_picture = false;  // within the 640 x 480 screen
    bool operator==(const BoardPixel&) const = default;
};
BoardPixel board_pixel_at(const PictureArea& area, int x, int y);

}  // namespace orv
