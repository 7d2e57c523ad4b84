#include "console/key_decoder.h"

#include "console/keys.h"

#include <array>

namespace orv {

namespace {

struct LetterKey {
    char final_byte;
    uint8_t scan_code;
};
// ESC [ x and ESC O x, also with a modifier parameter (ESC [ 1 ; 5 A).
constexpr std::array<LetterKey, 11> letter_keys{{
    {'A', scan_code::up},
    {'B', scan_code::down},
    {'C', scan_code::right},
    {'D', scan_code::left},
    {'H', scan_code::home},
    {'F', scan_code::end},
    {'P', scan_code::f1},
    {'Q', scan_code::f2},
    {'R', scan_code::f3},
    {'S', scan_code::f4},
    {'Z', scan_code::shift_tab},
}};

struct NumberKey {
    int number;
    uint8_t scan_code;
};
// ESC [ n ~, also with a modifier (ESC [ 3 ; 5 ~).
constexpr std::array<NumberKey, 20> number_keys{{
    {1, scan_code::home},    {2, scan_code::insert},    {3, scan_code::del},  {4, scan_code::end},
    {5, scan_code::page_up}, {6, scan_code::page_down}, {7, scan_code::home},  // rxvt
    {8, scan_code::end},                                                       // rxvt
    {11, scan_code::f1},     {12, scan_code::f2},       {13, scan_code::f3},  {14, scan_code::f4},
    {15, scan_code::f5},     {17, scan_code::f6},       {18, scan_code::f7},  {19, scan_code::f8},
    {20, scan_code::f9},     {21, scan_code::f10},      {23, scan_code::f11}, {24, scan_code::f12},
}};

// The Linux console's ESC [ [ A .. ESC [ [ E.
constexpr std::array<LetterKey, 5> linux_function_keys{{
    {'A', scan_code::f1},
    {'B', scan_code::f2},
    {'C', scan_code::f3},
    {'D', scan_code::f4},
    {'E', scan_code::f5},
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
    codes.push_back(key_extended);
    codes.push_back(static_cast<uint8_t>(scan_code));
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now, std::deque<uint8_t>& codes) {
    if (bytes.empty()) return;
    for (char byte : bytes) feed_byte(static_cast<uint8_t>(byte), codes);
    last_byte_ = now;
}

// Each state takes the bytes it understands; a byte it does not take ends
// the state and is read again as a key of its own.
void KeyDecoder::feed_byte(uint8_t byte, std::deque<uint8_t>& codes) {
    bool taken = false;
    switch (state_) {
    case State::ground: break;
    case State::escape: taken = after_escape(byte, codes); break;
    case State::sequence: taken = inside_sequence(byte, codes); break;
    case State::linux_function: taken = after_linux_introducer(byte, codes); break;
    case State::discarding: taken = while_discarding(byte); break;
    }
    if (!taken) feed_key(byte, codes);
}

bool KeyDecoder::after_escape(uint8_t byte, std::deque<uint8_t>& codes) {
    if (byte == '[' || byte == 'O') {
        introducer_ = static_cast<char>(byte);
        parameters_.clear();
        state_ = State::sequence;
        return true;
    }
    // Esc followed by anything else: the Esc key, then that byte (Alt+key).
    codes.push_back(key_escape);
    state_ = State::ground;
    return false;
}

bool KeyDecoder::inside_sequence(uint8_t byte, std::deque<uint8_t>& codes) {
    if (is_parameter_byte(byte)) {
        // ESC, the introducer and the final byte count towards the limit.
        if (parameters_.size() + 3 >= max_sequence_length) {
            parameters_.clear();
            state_ = State::discarding;
        } else {
            parameters_.push_back(static_cast<char>(byte));
        }
        return true;
    }
    if (!is_final_byte(byte)) {
        // A control byte breaks the sequence off; the byte is a key of its own.
        state_ = State::ground;
        return false;
    }
    if (byte == '[' && introducer_ == '[' && parameters_.empty()) {
        state_ = State::linux_function;
        return true;
    }
    finish_sequence(byte, codes);
    state_ = State::ground;
    return true;
}

bool KeyDecoder::after_linux_introducer(uint8_t byte, std::deque<uint8_t>& codes) {
    state_ = State::ground;
    if (!is_final_byte(byte)) return false;
    int scan_code = find_letter(linux_function_keys, byte);
    if (scan_code >= 0) put_extended(codes, scan_code);
    return true;
}

bool KeyDecoder::while_discarding(uint8_t byte) {
    if (is_parameter_byte(byte)) return true;
    state_ = State::ground;
    return is_final_byte(byte);
}

// One byte outside any sequence: one key.
void KeyDecoder::feed_key(uint8_t byte, std::deque<uint8_t>& codes) {
    switch (byte) {
    case key_escape: state_ = State::escape; break;
    case '\n':
    case key_enter: codes.push_back(key_enter); break;
    case key_backspace:
    case 127:  // DEL, what most terminals send for Backspace
        codes.push_back(key_backspace);
        break;
    case 0: put_extended(codes, scan_code::ctrl_space); break;
    default: codes.push_back(byte); break;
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
    case State::escape: codes.push_back(key_escape); break;
    case State::sequence:
        // Esc and then '[' or 'O' typed on their own; with parameters it was
        // a sequence cut off, which is dropped.
        if (parameters_.empty()) {
            codes.push_back(key_escape);
            codes.push_back(static_cast<uint8_t>(introducer_));
        }
        break;
    default: break;
    }
    parameters_.clear();
    state_ = State::ground;
}

}  // namespace orv
