#include "console/key_decoder.h"

#include <array>

namespace orv {

namespace {

constexpr uint8_t escape = 0x1b;

struct LetterKey {
    char final_byte;
    uint8_t scan_code;
};
// ESC [ x and ESC O x, also with a modifier parameter (ESC [ 1 ; 5 A).
constexpr std::array<LetterKey, 11> letter_keys{{
    {'A', 0x48},  // Up
    {'B', 0x50},  // Down
    {'C', 0x4D},  // Right
    {'D', 0x4B},  // Left
    {'H', 0x47},  // Home
    {'F', 0x4F},  // End
    {'P', 0x3B},  // F1
    {'Q', 0x3C},  // F2
    {'R', 0x3D},  // F3
    {'S', 0x3E},  // F4
    {'Z', 0x0F},  // Shift-Tab
}};

struct NumberKey {
    int number;
    uint8_t scan_code;
};
// ESC [ n ~, also with a modifier (ESC [ 3 ; 5 ~).
constexpr std::array<NumberKey, 20> number_keys{{
    {1, 0x47},   // Home
    {2, 0x52},   // Ins
    {3, 0x53},   // Del
    {4, 0x4F},   // End
    {5, 0x49},   // PgUp
    {6, 0x51},   // PgDn
    {7, 0x47},   // Home (rxvt)
    {8, 0x4F},   // End (rxvt)
    {11, 0x3B},  // F1
    {12, 0x3C},  // F2
    {13, 0x3D},  // F3
    {14, 0x3E},  // F4
    {15, 0x3F},  // F5
    {17, 0x40},  // F6
    {18, 0x41},  // F7
    {19, 0x42},  // F8
    {20, 0x43},  // F9
    {21, 0x44},  // F10
    {23, 0x85},  // F11
    {24, 0x86},  // F12
}};

// The Linux console's ESC [ [ A .. ESC [ [ E.
constexpr std::array<LetterKey, 5> linux_function_keys{{
    {'A', 0x3B},
    {'B', 0x3C},
    {'C', 0x3D},
    {'D', 0x3E},
    {'E', 0x3F},
}};

bool is_parameter_byte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_final_byte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_digit(char character) { return character >= '0' && character <= '9'; }

// Parameters of the form "n" or "n;m...": the first number, or -1 when the
// parameters hold anything else (private markers, intermediates).
int first_number(std::string_view parameters) {
    if (parameters.empty() || !is_digit(parameters.front())) return -1;
    int number = 0;
    size_t index = 0;
    for (; index < parameters.size() && is_digit(parameters[index]); ++index) {
        if (number < 1000) number = number * 10 + (parameters[index] - '0');
    }
    for (; index < parameters.size(); ++index) {
        if (!is_digit(parameters[index]) && parameters[index] != ';') return -1;
    }
    return number;
}

// A letter key carries no parameters, a bare modifier (ESC O 5 A), or
// "1;modifier" (ESC [ 1 ; 5 A).
bool letter_parameters_fit(std::string_view parameters) {
    if (parameters.empty()) return true;
    if (parameters.find(';') == std::string_view::npos) return first_number(parameters) >= 0;
    return parameters.size() > 2 && parameters.substr(0, 2) == "1;" && first_number(parameters.substr(2)) >= 0 &&
           parameters.find(';', 2) == std::string_view::npos;
}

template <size_t size>
int find_letter(const std::array<LetterKey, size>& table, uint8_t final_byte) {
    for (const LetterKey& key : table)
        if (static_cast<uint8_t>(key.final_byte) == final_byte) return key.scan_code;
    return -1;
}

void put_extended(std::deque<uint8_t>& codes, int scan_code) {
    codes.push_back(0);
    codes.push_back(static_cast<uint8_t>(scan_code));
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now, std::deque<uint8_t>& codes) {
    if (bytes.empty()) return;
    for (char byte : bytes) feed_byte(static_cast<uint8_t>(byte), codes);
    last_byte_ = now;
}

void KeyDecoder::feed_byte(uint8_t byte, std::deque<uint8_t>& codes) {
    switch (state_) {
    case State::ground:
        break;
    case State::escape:
        if (byte == '[' || byte == 'O') {
            introducer_ = static_cast<char>(byte);
            parameters_.clear();
            state_ = State::sequence;
            return;
        }
        // Esc followed by anything else: the Esc key, then that byte (Alt+key).
        codes.push_back(escape);
        state_ = State::ground;
        break;
    case State::sequence:
        if (is_parameter_byte(byte)) {
            // ESC, the introducer and the final byte count towards the limit.
            if (parameters_.size() + 3 >= max_sequence_length) {
                parameters_.clear();
                state_ = State::discarding;
            } else {
                parameters_.push_back(static_cast<char>(byte));
            }
            return;
        }
        if (is_final_byte(byte)) {
            if (byte == '[' && introducer_ == '[' && parameters_.empty()) {
                state_ = State::linux_function;
                return;
            }
            finish_sequence(byte, codes);
            state_ = State::ground;
            return;
        }
        // A control byte breaks the sequence off; the byte is a key of its own.
        state_ = State::ground;
        break;
    case State::linux_function:
        state_ = State::ground;
        if (is_final_byte(byte)) {
            int scan_code = find_letter(linux_function_keys, byte);
            if (scan_code >= 0) put_extended(codes, scan_code);
            return;
        }
        break;
    case State::discarding:
        if (is_parameter_byte(byte)) return;
        state_ = State::ground;
        if (is_final_byte(byte)) return;
        break;
    }

    // Ground: one byte, one key.
    switch (byte) {
    case escape:
        state_ = State::escape;
        break;
    case 10:
    case 13:
        codes.push_back(13);
        break;
    case 8:
    case 127:
        codes.push_back(8);
        break;
    case 0:
        put_extended(codes, 0x03);
        break;
    default:
        codes.push_back(byte);
        break;
    }
}

void KeyDecoder::finish_sequence(uint8_t final_byte, std::deque<uint8_t>& codes) {
    int scan_code = -1;
    if (final_byte == '~') {
        if (introducer_ == '[') {
            int number = first_number(parameters_);
            for (const NumberKey& key : number_keys)
                if (key.number == number) scan_code = key.scan_code;
        }
    } else if (letter_parameters_fit(parameters_)) {
        scan_code = find_letter(letter_keys, final_byte);
    }
    if (scan_code >= 0) put_extended(codes, scan_code);
}

std::chrono::milliseconds KeyDecoder::time_to_expiry(Clock::time_point now) const {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(last_byte_ + escape_timeout - now);
    return left.count() > 0 ? left : std::chrono::milliseconds{0};
}

bool KeyDecoder::expire(Clock::time_point now, std::deque<uint8_t>& codes) {
    if (!pending() || now - last_byte_ < escape_timeout) return false;
    flush(codes);
    return true;
}

void KeyDecoder::flush(std::deque<uint8_t>& codes) {
    switch (state_) {
    case State::escape:
        codes.push_back(escape);
        break;
    case State::sequence:
        // Esc and then '[' or 'O' typed on their own; with parameters it was
        // a sequence cut off, which is dropped.
        if (parameters_.empty()) {
            codes.push_back(escape);
            codes.push_back(static_cast<uint8_t>(introducer_));
        }
        break;
    default:
        break;
    }
    parameters_.clear();
    state_ = State::ground;
}

}  // namespace orv
