// Where the picture lies in a window of any size, and which board pixel is
// under a point of it: whole multiples letterboxed, smaller windows scaled
// down whole, never cropped.
#include "board/picture_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/board.h"

namespace orv {
namespace {

struct AreaCase {
    int width, height;
    PictureArea expected;
};

TEST(PictureLayout, LargestWholeMultipleCentredOrScaledDownWhole) {
    const AreaCase cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1280, 960, {0, 0, 1280, 960}},
        {1000, 800, {180, 160, 640, 480}},  // not a multiple: 1x, letterboxed
        {1500, 1000, {110, 20, 1280, 960}},
        {2000, 960, {360, 0, 1280, 960}},  // wide: the height decides
        {1279, 959, {319, 239, 640, 480}},
        {400, 300, {0, 0, 400, 300}},  // smaller than the picture: scaled down, whole
        {320, 400, {0, 80, 320, 240}},
        {600, 200, {167, 0, 266, 200}},
        {1, 1, {0, 0, 1, 1}},
        {0, 0, {0, 0, 0, 0}},  // minimised
    };
    for (const AreaCase& test_case : cases) {
        SCOPED_TRACE(testing::Message() << test_case.width << " x " << test_case.height);
        PictureArea area = picture_area(test_case.width, test_case.height);
        EXPECT_EQ(area, test_case.expected);
        // Never cropped: the picture lies wholly inside the drawing area.
        EXPECT_GE(area.x, 0);
        EXPECT_GE(area.y, 0);
        EXPECT_LE(area.x + area.width, test_case.width);
        EXPECT_LE(area.y + area.height, test_case.height);
    }
}

TEST(PictureLayout, EveryPixelIsUnderAWholeBlockOfPoints) {
    // At a whole multiple every board pixel is under scale x scale points of
    // the area and no point outside the area is on the picture.
    for (PictureArea area : {picture_area(1500, 1000), picture_area(640, 480), picture_area(2000, 1500)}) {
        SCOPED_TRACE(testing::Message() << area.width << " x " << area.height << " at " << area.x << ", " << area.y);
        const int scale = area.width / screen_width;
        std::vector<int> hits(static_cast<size_t>(screen_width) * screen_height, 0);
        int outside_on_picture = 0;
        for (int y = area.y - 2; y < area.y + area.height + 2; ++y)
            for (int x = area.x - 2; x < area.x + area.width + 2; ++x) {
                BoardPixel pixel = board_pixel_at(area, x, y);
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                if (!inside) {
                    outside_on_picture += pixel.on_picture;
                    continue;
                }
                ASSERT_TRUE(pixel.on_picture) << x << ", " << y;
                ASSERT_EQ(pixel.x, (x - area.x) / scale);
                ++hits[static_cast<size_t>(pixel.y) * screen_width + static_cast<size_t>(pixel.x)];
            }
        EXPECT_EQ(outside_on_picture, 0);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), scale * scale), static_cast<long>(hits.size()));
    }
}

struct PointCase {
    PictureArea area;
    int x, y;
    BoardPixel expected;
};

TEST(PictureLayout, PointsMapByTheScaleAndTheBorder) {
    const PictureArea doubled{110, 20, 1280, 960};
    const PictureArea small{0, 0, 400, 300};
    const PointCase cases[] = {
        {doubled, 110, 20, {0, 0, true}},
        {doubled, 111, 21, {0, 0, true}},
        {doubled, 112, 22, {1, 1, true}},
        {doubled, 110 + 1279, 20 + 959, {639, 479, true}},
        {doubled, 109, 19, {-1, -1, false}},  // the border before the picture
        {doubled, 108, 20, {-1, 0, false}},
        {doubled, 107, 20, {-2, 0, false}},
        {doubled, 110 + 1280, 500, {640, 240, false}},  // the border after it
        {doubled, 0, 0, {-55, -10, false}},
        {small, 0, 0, {0, 0, true}},
        {small, 399, 299, {638, 478, true}},
        {small, 200, 150, {320, 240, true}},
        {small, 400, 300, {640, 480, false}},
        {doubled, 100000, -100000, {32767, -32768, false}},  // held to 16 bits
        {PictureArea{}, 5, 5, {0, 0, false}},
    };
    for (const PointCase& test_case : cases) {
        SCOPED_TRACE(testing::Message() << test_case.x << ", " << test_case.y << " in " << test_case.area.width);
        EXPECT_EQ(board_pixel_at(test_case.area, test_case.x, test_case.y), test_case.expected);
    }
}

}  // namespace
}  // namespace orv
