// KeyDecoder: turns the bytes a terminal sends into PC key codes.
//
// Contract
// - feed() takes bytes as they were read (a read may hold several keys, and
//   a key may be split across reads) and appends the codes of every key it
//   completes. An extended key is 0 followed by its PC scan code: Up ESC[A
//   or ESC OA is 0, 0x48; the arrows, Home, End, PgUp, PgDn, Ins, Del and
//   F1..F12 all have their table entries below. Modifiers (ESC[1;5A) give
//   the plain key.
// - Enter (13 or 10) is 13, Backspace (127 or 8) is 8, NUL (Ctrl-Space) is
//   the PC's extended 0, 3; every other byte is its own code, so UTF-8 text
//   passes through byte by byte.
// - ESC [ and ESC O sequences run up to their final byte (0x40..0x7E).
//   Complete sequences that are not in the table are dropped, and so are
//   sequences longer than max_sequence_length bytes: the decoder swallows
//   them up to their final byte without storing them.
// - An Esc key and the start of a sequence look alike. After an ESC the
//   decoder waits: pending() is true and expire() turns the ESC into 27 once
//   escape_timeout has passed since the last byte without the sequence
//   going on. flush() does the same at once (end of input). A sequence cut
//   off in the middle of its parameters is dropped when it expires.
// - Pure: no input or output; time comes in as an argument.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace orv {

class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;
    // Terminals send a whole sequence in one write; a lone Esc is one that no
    // further byte follows within this time.
    static constexpr std::chrono::milliseconds escape_timeout{30};
    static constexpr size_t max_sequence_length = 32;

    void feed(std::string_view bytes, Clock::time_point now, std::deque<uint8_t>& codes);
    // True while an ESC or an unfinished sequence waits for more bytes.
    bool pending() const { return state_ != State::ground; }
    // How long until expire() would flush what is pending (zero when due).
    std::chrono::milliseconds time_to_expiry(Clock::time_point now) const;
    // Flushes what is pending once escape_timeout has passed; true if it did.
    bool expire(Clock::time_point now, std::deque<uint8_t>& codes);
    // Flushes what is pending now: a lone ESC becomes 27.
    void flush(std::deque<uint8_t>& codes);

private:
    enum class State {
        ground,
        escape,          // ESC seen
        sequence,        // ESC [ or ESC O seen, collecting parameter bytes
        linux_function,  // ESC [ [ seen: the Linux console's F1..F5
        discarding,      // an overlong sequence, swallowed up to its final byte
    };
    void feed_byte(uint8_t byte, std::deque<uint8_t>& codes);
    // The states' parts of feed_byte: true when the state took the byte,
    // false when the byte is to be read again as a key (feed_key).
    bool after_escape(uint8_t byte, std::deque<uint8_t>& codes);
    bool inside_sequence(uint8_t byte, std::deque<uint8_t>& codes);
    bool after_linux_introducer(uint8_t byte, std::deque<uint8_t>& codes);
    bool while_discarding(uint8_t byte);
    void feed_key(uint8_t byte, std::deque<uint8_t>& codes);
    void finish_sequence(uint8_t final_byte, std::deque<uint8_t>& codes);

    State state_ = State::ground;
    char introducer_ = 0;     // '[' or 'O'
    std::string parameters_;  // bytes between the introducer and the final byte
    Clock::time_point last_byte_{};
};

}  // namespace orv
