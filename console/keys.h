// Key codes and key sources: the one place that says which code is which
// key, for the consoles, the window and every loop that reads keys.
//
// Keys travel as codes 0..255, one at a time. An extended key (arrows,
// function and editing keys) is the code 0 followed by its PC scan code;
// loops that do not expect the pair judge each of the two codes on its own
// (so the Down arrow's scan code is also the code of 'P').
#pragma once

#include <cstdint>
#include <deque>

namespace orv {

constexpr uint8_t key_extended = 0;  // the first code of an extended key
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_tab = 9;
// Ctrl-D: at a terminal's prompt, on an empty line, the end of the input.
constexpr uint8_t key_end_of_input = 4;
constexpr uint8_t key_enter = 13;
constexpr uint8_t key_escape = 27;
// Held in a loop's last key when there is none. A read of one code that
// finds the keyboard ended returns no code at all (std::nullopt).
constexpr uint8_t key_none = 255;

// PC scan codes, the second code of an extended key.
namespace scan_code {
constexpr uint8_t shift_tab = 0x0F;
constexpr uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F;
constexpr uint8_t f6 = 0x40, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr uint8_t f11 = 0x85, f12 = 0x86;
constexpr uint8_t home = 0x47, up = 0x48, page_up = 0x49;
constexpr uint8_t left = 0x4B, right = 0x4D;
constexpr uint8_t end = 0x4F, down = 0x50, page_down = 0x51;
constexpr uint8_t insert = 0x52, del = 0x53;
// Ctrl-Space on the PC keyboard: 0, 3.
constexpr uint8_t ctrl_space = 0x03;
}  // namespace scan_code

// How long a wait for keys lasts at most while a key source is active
// before the source is pumped again: short enough that keys typed into the
// window feel immediate, long enough that an idle window costs next to no CPU.
constexpr int key_source_pump_milliseconds = 40;

// Something besides the console's own input that produces key codes (the
// board's window).
class KeySource {
public:
    virtual ~KeySource() = default;
    // Appends any codes that arrived; also lets the source process its events.
    virtual void pump_keys(std::deque<uint8_t>& codes) = 0;
    // True while codes can still arrive from it (its window is open).
    virtual bool active() const = 0;
    // How long a wait may last before the source wants pumping again; a
    // source that is busy (a pointer being moved) asks for shorter waits.
    virtual int pump_interval_milliseconds() const { return key_source_pump_milliseconds; }
};

}  // namespace orv
