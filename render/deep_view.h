// Deep views: views of the plane finer than doubles resolve.
//
// A deep view is given by its centre and size as decimal strings of any
// length, kept exactly as they were typed or computed, an iteration limit
// from 1 to 2,000,000,000 and the escape test. Its pixel (x, y) of a raster
// 640N x 480N (N = 1 for a graph, more for a poster; y = 0 the top row)
// shows the exact point
//   c = (re + (x - 320N) step, im + (240N - 1 - y) step), step = size / (480N),
// and its count is the iteration of render/escape.h (z starts at c, the
// limit is tested before the escape test) carried out on exact values.
// This header holds what needs no reference orbit: the checks of a view,
// the test that tells a deep view from a standard one, the zoom formulas
// evaluated exactly, and the colour of a count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/escape.h"

namespace orv {

// The highest iteration limit a deep view may have; the memory of the
// machine may allow less (deep_highest_limit()).
constexpr int32_t deep_limit_most = 2'000'000'000;

// The finest size rendered, and the largest magnitude of a centre part
// and of the size, as decimal strings for messages.
extern const char* const deep_smallest_size;  // "1e-300"
extern const char* const deep_largest_value;  // "1e6"

struct DeepView {
    std::string re, im, size;  // decimal numbers, exactly as given
    int32_t limit = 0;
    EscapeTest test = EscapeTest::sum;
};

// The highest iteration limit of a deep view on this machine: the limit
// whose reference orbit and skip table (deep_bytes_per_iteration each
// iteration, render/deep_frame.h) fit a quarter of the memory this process
// may use (the machine's, or less where a control group or an address-space
// limit holds it to less); at most deep_limit_most.
int32_t deep_highest_limit();

// Why the view cannot be rendered, in words for a message ("the size is not
// a decimal number", "the iteration limit must lie from 1 to 2000000000"),
// or an empty string when it can. The limit is held to deep_highest_limit().
std::string deep_view_problem(const DeepView& view);

// Whether a view is deep: its pixels lie fewer than 4 units in the last
// place of a double apart, in the coordinate that is coarser at the view.
// With step = size / 480, that is step < 4 ulp(M) for
// M = max(|re| + 320 step, |im| + 240 step), decided exactly. Empty when a
// string is not a decimal number or the size is not above 0.
std::optional<bool> is_deep_view(std::string_view re, std::string_view im, std::string_view size);
// The same for a standard graph's doubles (finite, size above 0).
bool is_deep_view(double re, double im, double size);

// A zoom box on the 640 x 480 screen: its top-left corner and its sizes.
struct DeepBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// The zoomed view's centre and size, from the formulas of the zoom commit
// evaluated exactly:
//   cx = x + width / 2, cy = y + height / 2 (integer divisions),
//   re' = re + (cx - 320) step, im' = im + (240 - cy) step, step = size / 480,
//   size' = height size / 480.
// Each is written exactly when its decimal expansion ends (exact is then
// true for it); otherwise it is rounded at the place 24 decimal digits
// below the new step, 10^-24 of a pixel, since a third has no decimal that
// ends.
struct DeepZoom {
    std::string re, im, size;
    bool exact = true;  // all three are the formulas' exact values
};
// Empty when a string is not a decimal number, the size is not above 0 or
// the box's height is not above 0.
std::optional<DeepZoom> deep_zoom(std::string_view re, std::string_view im, std::string_view size, DeepBox box);
// From a standard graph's doubles (their exact values).
std::optional<DeepZoom> deep_zoom(double re, double im, double size, DeepBox box);

// The colour index of a count: 250 for a point that reaches the limit,
// otherwise 1 + (count - 1) mod 249, so that close large counts show as
// bands of the palette.
uint8_t deep_colour_index(int32_t count, int32_t limit);

}  // namespace orv
