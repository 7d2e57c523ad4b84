// Test support for colour cycling: a clock the test drives, and the
// default colours as a cycling of so many ticks must leave them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "palette/cycle.h"
#include "palette/palette.h"

namespace orv::test {

// Time moves only when the cycling waits, by what it asks for plus a
// lateness, as a loaded machine may wake a sleeper late.
class DrivenClock : public CycleClock {
public:
    explicit DrivenClock(int lateness = 0) : lateness_(lateness) {}
    int64_t now_milliseconds() override { return now; }
    void wait(Console&, int milliseconds) override {
        now += milliseconds + lateness_;
        ++waits;
    }
    int64_t now = 0;
    int waits = 0;

private:
    int lateness_;
};

// The default colours rotated by offset, as the board must show them:
// going forward, entry i shows the colour that was offset entries below it.
inline Palette rotated_default(int offset) {
    const Palette start = default_palette();
    Palette rotated = start;
    for (int entry = 1; entry <= 249; ++entry)
        rotated[static_cast<size_t>(entry)] = start[static_cast<size_t>(1 + ((entry - 1 - offset) % 249 + 249) % 249)];
    return rotated;
}

}  // namespace orv::test
