// Where the picture lies in a window of any size, which output pixels show
// each board pixel, and which board pixel is under a point: as large as
// fits at 4:3, never cropped, and the pointer's pixel always the one shown.
#include "board/picture_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "board/board.h"

namespace orv {
namespace {

struct AreaCase {
    int width, height;
    PictureArea expected;
};

TEST(PictureLayout, LargestFourByThreeRectangleCentred) {
    const AreaCase cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1280, 960, {0, 0, 1280, 960}},
        {1000, 800, {0, 25, 1000, 750}},  // between 1x and 2x: scaled, not left at 1x
        {1500, 1000, {83, 0, 1333, 1000}},
        {2000, 960, {360, 0, 1280, 960}},  // wide: the height decides
        {1279, 959, {0, 0, 1278, 959}},
        {700, 1200, {0, 337, 700, 525}},  // tall: the width decides
        {400, 300, {0, 0, 400, 300}},     // smaller than the picture: scaled down
        {320, 400, {0, 80, 320, 240}},
        {600, 200, {167, 0, 266, 200}},
        {1, 1, {0, 0, 1, 1}},
        {0, 0, {0, 0, 0, 0}},  // minimised
        {-5, 100, {0, 0, 0, 0}},
    };
    for (const AreaCase& test_case : cases) {
        SCOPED_TRACE(testing::Message() << test_case.width << " x " << test_case.height);
        const PictureArea area = picture_area(test_case.width, test_case.height);
        EXPECT_EQ(area, test_case.expected);
        if (area.width == 0) continue;
        // Never cropped, as large as the area allows, and 4:3 to the pixel.
        EXPECT_GE(area.x, 0);
        EXPECT_GE(area.y, 0);
        EXPECT_LE(area.x + area.width, test_case.width);
        EXPECT_LE(area.y + area.height, test_case.height);
        EXPECT_TRUE(area.width == test_case.width || area.height == test_case.height);
        EXPECT_LE(std::abs(area.width * screen_height - area.height * screen_width), screen_width);
    }
}

// For every window size: the blocks of the board pixels tile the picture in
// order, each as wide as the scale rounded down or up (exactly the scale at
// a whole multiple), and board_pixel_at names, for every output point, the
// board pixel whose block holds it; no point outside the picture is on it.
TEST(PictureLayout, BoardPixelAtIsTheInverseOfTheBlocks) {
    const int sizes[][2] = {{640, 480},  {1280, 960}, {1920, 1440}, {1000, 800}, {1500, 1000},
                            {1023, 767}, {2000, 960}, {800, 1400},  {400, 300},  {641, 481}};
    for (const auto& size : sizes) {
        const PictureArea area = picture_area(size[0], size[1]);
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << ": " << area.width << " x " << area.height);
        struct Axis {
            int shown, board_size, origin;
        };
        for (const Axis axis : {Axis{area.width, screen_width, area.x}, Axis{area.height, screen_height, area.y}}) {
            const bool horizontal = axis.board_size == screen_width;
            const int narrowest = axis.shown / axis.board_size;
            const int widest = narrowest + (axis.shown % axis.board_size != 0 ? 1 : 0);
            ASSERT_EQ(block_start(0, axis.shown, axis.board_size), 0);
            ASSERT_EQ(block_start(axis.board_size, axis.shown, axis.board_size), axis.shown);
            for (int index = 0; index < axis.board_size; ++index) {
                const int first = block_start(index, axis.shown, axis.board_size);
                const int end = block_start(index + 1, axis.shown, axis.board_size);
                if (axis.shown >= axis.board_size) {
                    ASSERT_GE(end - first, narrowest) << "block " << index;
                    ASSERT_LE(end - first, widest) << "block " << index;
                }
                for (int offset = first; offset < end; ++offset) {
                    const BoardPixel pixel = horizontal ? board_pixel_at(area, axis.origin + offset, area.y)
                                                        : board_pixel_at(area, area.x, axis.origin + offset);
                    ASSERT_EQ(horizontal ? pixel.x : pixel.y, index) << "output pixel " << offset;
                    ASSERT_TRUE(pixel.on_picture);
                }
            }
            for (int offset : {-3, -1, axis.shown, axis.shown + 2}) {
                const BoardPixel pixel = horizontal ? board_pixel_at(area, axis.origin + offset, area.y)
                                                    : board_pixel_at(area, area.x, axis.origin + offset);
                EXPECT_FALSE(pixel.on_picture) << "output pixel " << offset;
            }
        }
    }
}

struct PointCase {
    PictureArea area;
    int x, y;
    BoardPixel expected;
};

TEST(PictureLayout, PointsOffThePictureMapPastItsEdges) {
    const PictureArea doubled{110, 20, 1280, 960};
    const PictureArea small{0, 0, 400, 300};
    const PointCase cases[] = {
        {doubled, 110, 20, {0, 0, true}},     {doubled, 111, 21, {0, 0, true}},
        {doubled, 112, 22, {1, 1, true}},     {doubled, 110 + 1279, 20 + 959, {639, 479, true}},
        {doubled, 109, 19, {-1, -1, false}},  // the border before the picture
        {doubled, 107, 20, {-2, 0, false}},   {doubled, 110 + 1280, 500, {640, 240, false}},  // the border after it
        {doubled, 0, 0, {-55, -10, false}},   {small, 399, 299, {639, 479, true}},
        {small, 400, 300, {640, 480, false}}, {doubled, 100000, -100000, {32767, -32768, false}},  // held to 16 bits
        {PictureArea{}, 5, 5, {0, 0, false}},
    };
    for (const PointCase& test_case : cases) {
        SCOPED_TRACE(testing::Message() << test_case.x << ", " << test_case.y << " in " << test_case.area.width);
        EXPECT_EQ(board_pixel_at(test_case.area, test_case.x, test_case.y), test_case.expected);
    }
}

}  // namespace
}  // namespace orv
