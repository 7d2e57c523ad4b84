// Colour cycling: entries 1 to 249 of the board's palette rotate by one
// entry per tick, so that the picture flows without a pixel being drawn.
//
// Contract
// - The rotation starts from the Palette's colours. Offset o shows, in board
//   entry i (1 to 249), the Palette colour of entry 1 + (i - 1 - o) mod 249:
//   going forward the colours move up the colour bar. Entries 0 and 250 to
//   255 are never loaded.
// - Only palette entries are loaded while it cycles: no pixel is drawn, no
//   file is touched.
// - The offset depends on the time alone: ticks are counted from the clock,
//   not from how often the loop wakes up, so a late wake-up catches up at
//   once (a piped session gives the same rotation for the same timing).
// - Keys: + and - (and the wheel, away and toward) change the speed; Right
//   and Left set the direction (forward, backward); space pauses and goes
//   on; Enter stops and keeps the colours shown, which become the Palette's
//   entries 1 to 249; Esc (and a right click) stops and loads the Palette's
//   colours again. An ended keyboard or an interrupt stops as Esc does.
// - The help rows show the keys and the present speed.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"
#include "console/console.h"
#include "palette/palette.h"

namespace orv {

constexpr int cycle_first_entry = 1, cycle_last_entry = 249;
constexpr int cycle_entries = cycle_last_entry - cycle_first_entry + 1;

// Ticks per second, slowest first; + and - step through them.
constexpr std::array<int, 11> cycle_speeds = {1, 2, 3, 5, 7, 10, 14, 20, 28, 40, 60};
constexpr int default_cycle_speed_index = 7;  // 20 ticks a second

// How the cycling goes; kept by the caller between uses so that the next
// cycling starts as the last one was left.
struct CycleSettings {
    int speed_index = default_cycle_speed_index;
    bool forward = true;
    bool operator==(const CycleSettings&) const = default;
};

// The time the cycling goes by. The steady clock is the program's; tests
// give one whose time moves only when the loop waits.
class CycleClock {
public:
    virtual ~CycleClock() = default;
    // Milliseconds since some fixed moment; never goes back.
    virtual int64_t now_milliseconds() = 0;
    // Waits up to milliseconds, or until a key may be waiting.
    virtual void wait(Console& console, int milliseconds) = 0;
};
CycleClock& steady_cycle_clock();

// Board entry 1..249's colour at offset (any integer; it is taken mod 249).
Rgb cycled_colour(const Palette& palette, int entry, int offset);

// Cycles until Enter, Esc, a right click, the end of the keyboard or an
// interrupt. Returns true when Enter kept colours that differ in place from
// the Palette's (the Palette then holds them); false when the Palette is as
// it was (Esc, or Enter at an offset of a whole turn).
[[nodiscard]] bool cycle_colours(Board& board, Console& console, Palette& palette, CycleSettings& settings,
                                 CycleClock& clock = steady_cycle_clock());

}  // namespace orv
