/*
 * Gathers key codes into one queue and hands them out as words, numbers, answers or single keys,
 * with helpers that format text and draw help lines. An attached key source adds to that same
 * queue, so input is over only when ended_ is set and the source is inactive, or on an interrupt.
 * The line readers first skip blanks, then take codes from the front. When they meet a key code
 * they return ReadStatus::key and leave it waiting, so the caller must take it before reading
 * again. inside_line_ remembers that an answer was taken from a line whose end is still unread.
 */
#include "console/console.h"

#include "console/interrupts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace orv {

namespace {
constexpr bool is_blank(uint8_t code) {
    return code == ' ' || code == '\t' || code == '\n' || code == '\r' || code == '\v' || code == '\f';
}
// Codes from 0x80 up are neither control nor blank, so the bytes of a UTF-8 character stay inside
// a word.
constexpr bool is_control(uint8_t code) { return code < 0x20 || code == 0x7F; }
// A control code that is no blank (Esc, the 0 of an extended key, Backspace,
// ...): it ends a word and a line, and is a key of its own.
constexpr bool is_key_code(uint8_t code) { return is_control(code) && !is_blank(code); }
constexpr bool ends_word(uint8_t code) { return is_blank(code) || is_control(code); }
// Looked up, since the search for a line's end runs over every code of a
// line however long it is.
constexpr std::array<bool, 256> line_ends = [] {
    std::array<bool, 256> table{};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<uint8_t>(code);
        // A carriage return counts as a blank here, so it ends a word but not a line.
        table[byte] = byte == '\n' || is_key_code(byte);
    }
    return table;
}();
bool ends_line(uint8_t code) { return line_ends[code]; }
}  // namespace

std::string text_format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Measuring uses up an argument list, so the first pass runs on a copy and the second on the
    // original.
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length, which reports a format error, gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The same format and arguments again: it writes what the first call measured.
    if (length > 0 && std::vsnprintf(text.data(), text.size() + 1, format, arguments) != length) text.clear();
    va_end(arguments);
    return text;
}

// Breaks text at blanks, treating a run of them as one space and measuring width in bytes. Blank
// text or a width of 0 gives no lines.
std::vector<std::string> wrap_text(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    if (width == 0) return lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_blank(static_cast<uint8_t>(text[at]))) ++at;
        size_t end = at;
        while (end < text.size() && !is_blank(static_cast<uint8_t>(text[end]))) ++end;
        std::string_view word = text.substr(at, end - at);
        at = end;
        if (word.empty()) break;
        // The 1 is the joining space: at width 10, "hello" and "world" need 11 and go on separate
        // lines.
        if (!line.empty() && line.size() + 1 + word.size() <= width) {
            line += ' ';
            line += word;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from string has no specified content, so it is emptied before reuse.
        line.clear();
        // A word longer than a line is cut, never inside a UTF-8 character.
        while (word.size() > width) {
            // word[cut] is the first byte left out; while it continues a character, the cut moves
            // back. With width 5, "abcdé" has 6 bytes and is cut after "abcd". At least one byte
            // goes each time, so the loop ends.
            size_t cut = width;
            while (cut > 1 && (static_cast<uint8_t>(word[cut]) & 0xC0) == 0x80) --cut;
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
        line = word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string coordinate_text(double value) {
    // Longer fixed forms (huge values) are left to the shortest form, which
    // never takes more than 24 characters.
    constexpr size_t longest_fixed = 24;
    std::string fixed = text_format("%1.10f", value);
    if (std::isfinite(value) && fixed.size() <= longest_fixed) {
        char* end = nullptr;
        double back = std::strtod(fixed.c_str(), &end);
        // The very same double, bit for bit (so -0.0 does not pass for 0.0).
        if (std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(value)) return fixed;
    }
    char shortest[32];
    auto [end, error] = std::to_chars(shortest, shortest + sizeof shortest, value);
    if (error != std::errc()) return fixed;
    return std::string(shortest, end);
}

std::string size_note_text(int columns, int rows) {
    return text_format("This terminal is %d x %d; Orvantis needs %d x %d: enlarge it to see every line.", columns, rows,
                       console_columns, console_rows);
}

// Prints nothing when the size is unknown or both dimensions suffice.
void Console::show_size_note(int row) {
    int columns = 0, rows = 0;
    if (screen_size(columns, rows) && (columns < console_columns || rows < console_rows))
        print_at(1, row, size_note_text(columns, rows));
}

void BufferedConsole::pump() {
    if (key_source_ != nullptr) key_source_->pump_keys(queue_);
}

bool BufferedConsole::key_source_active() const { return key_source_ != nullptr && key_source_->active(); }

// Makes one wait, then pumps the key source. False means an interrupt, or that input has ended
// with no active source; true does not promise a code, so callers look at the queue again.
bool BufferedConsole::wait_slice(int max_milliseconds) {
    if (interrupt_signal() != 0) return false;
    // While a key source is active, waits are cut into slices so that it is pumped.
    int slice = max_milliseconds;
    if (key_source_active()) {
        const int interval = std::max(1, key_source_->pump_interval_milliseconds());
        // A negative limit means no limit of its own, so it too is cut: with an interval of 8, -1
        // becomes 8 while 5 stays 5.
        if (slice < 0 || slice > interval) slice = interval;
    }
    bool more = true;
    if (!ended_) {
        more = fetch_wait(slice);
        if (!more) ended_ = true;
    }
    pump();
    return more || key_source_active();
}

// The queue must not be empty. edited_codes_ counts codes at the front of the queue, so it shrinks
// with each one taken.
uint8_t BufferedConsole::pop_code() {
    uint8_t code = queue_.front();
    queue_.pop_front();
    if (edited_codes_ > 0) --edited_codes_;
    return code;
}

void BufferedConsole::drop_codes(size_t count) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    // The count is unsigned; taking off no more than it holds keeps it from wrapping below 0.
    edited_codes_ -= std::min(edited_codes_, count);
}

// Waits until the queue holds a line end, input ends or an interrupt comes. It consumes nothing,
// and false means the queue is empty.
bool BufferedConsole::fetch_line() {
    // Each code is looked at once: the search for the line's end goes on
    // where the last one stopped, and what is dropped goes before the next look.
    size_t looked_at = 0;
    for (;;) {
        auto end = std::find_if(queue_.begin() + static_cast<std::ptrdiff_t>(looked_at), queue_.end(), ends_line);
        auto limit = queue_.begin() + static_cast<std::ptrdiff_t>(std::min(queue_.size(), max_prompt_line));
        if (end != queue_.end()) {
            // An overlong line keeps its first max_prompt_line codes and its end code, so the next
            // line still starts in the right place.
            if (end > limit) queue_.erase(limit, end);
            return true;
        }
        queue_.erase(limit, queue_.end());
        looked_at = queue_.size();
        if ((ended_ && !key_source_active()) || interrupt_signal() != 0) return !queue_.empty();
        // If codes remain after a failed wait, the loop goes round once more, since the last fetch
        // or pump may have brought the line's end.
        if (!wait_slice(-1) && queue_.empty()) return false;
    }
}

// Newlines are blanks here, so empty lines are passed over, unlike in read_answer.
ReadStatus BufferedConsole::skip_to_value() {
    for (;;) {
        if (interrupt_signal() != 0) return ReadStatus::ended;
        while (!queue_.empty() && front_edited() && is_blank(queue_.front())) pop_code();
        if (!queue_.empty() && front_edited()) return is_key_code(queue_.front()) ? ReadStatus::key : ReadStatus::ok;
        if (!fetch_line() && queue_.empty()) return ReadStatus::ended;
    }
}

std::string BufferedConsole::pending_line() {
    std::string line;
    for (uint8_t code : queue_) {
        if (ends_line(code)) break;
        line.push_back(static_cast<char>(code));
    }
    return line;
}

void BufferedConsole::take_word(std::string& word) {
    fetch_line();
    while (!queue_.empty() && !ends_word(queue_.front())) {
        auto code = static_cast<char>(pop_code());
        // Codes beyond max_word_length are still consumed, so the rest of a long word is not read
        // as the next one.
        if (word.size() < max_word_length) word.push_back(code);
        if (queue_.empty()) fetch_line();
    }
    inside_line_ = true;
}

// The caller's word changes only on ok, whereas read_answer empties its answer at once.
ReadStatus BufferedConsole::read_word(std::string& word) {
    ReadStatus status = skip_to_value();
    if (status != ReadStatus::ok) return status;
    word.clear();
    take_word(word);
    return ReadStatus::ok;
}

ReadStatus BufferedConsole::read_answer(std::string& answer) {
    answer.clear();
    for (;;) {
        if (interrupt_signal() != 0) return ReadStatus::ended;
        while (!queue_.empty() && front_edited() && queue_.front() != '\n' && is_blank(queue_.front())) pop_code();
        if (queue_.empty() || !front_edited()) {
            if (!fetch_line() && queue_.empty()) return ReadStatus::ended;
            continue;
        }
        if (is_key_code(queue_.front())) return ReadStatus::key;
        if (queue_.front() != '\n') break;
        pop_code();
        if (!inside_line_) return ReadStatus::ok;  // a line with nothing on it
        // With "5\n\n" typed, the first call gives "5"; the next takes the newline after it here,
        // then returns an empty answer for the second newline.
        inside_line_ = false;                      // the end of the line an earlier answer was on
    }
    take_word(answer);
    return ReadStatus::ok;
}

// Works only on codes already waiting, and stops before a key code so that an Esc is not lost with
// the line.
void BufferedConsole::drop_line() {
    while (!queue_.empty() && !is_key_code(queue_.front())) {
        if (pop_code() == '\n') break;
    }
    inside_line_ = false;
}

// Parses a number from the start of the waiting line with parse (strtod or
// strtol style); the text it takes is consumed, anything else stays waiting.
template <typename Value, typename Parse>
ReadStatus BufferedConsole::read_number(Value& value, Parse parse) {
    ReadStatus status = skip_to_value();
    if (status != ReadStatus::ok) return status;
    fetch_line();
    // A 0 code ends the line, so this text has no embedded terminator and each character matches
    // one queued code; that lets used serve as a count of codes.
    std::string line = pending_line();
    char* end = nullptr;
    Value result = parse(line.c_str(), &end);
    size_t used = static_cast<size_t>(end - line.c_str());
    // Nothing numeric was found: the text stays waiting, and the caller must read or drop it
    // before trying again.
    if (used == 0) return ReadStatus::no_match;
    drop_codes(used);
    value = result;
    inside_line_ = true;
    return ReadStatus::ok;
}

ReadStatus BufferedConsole::read_real(double& value) {
    return read_number(value, [](const char* text, char** end) { return std::strtod(text, end); });
}

ReadStatus BufferedConsole::read_integer(long& value) {
    // Base 0 lets the prefix choose: "0x1F" reads as 31 and "010" as 8.
    return read_number(value, [](const char* text, char** end) { return std::strtol(text, end, 0); });
}

bool BufferedConsole::key_waiting() {
    pump();
    if (queue_.empty() && !ended_ && !fetch_available()) ended_ = true;
    return !queue_.empty();
}

std::optional<uint8_t> BufferedConsole::read_key() {
    pump();
    while (queue_.empty()) {
        // Tested only while the queue is empty, so codes already waiting are handed out even after
        // an interrupt or the end of input.
        if ((ended_ && !key_source_active()) || interrupt_signal() != 0) return std::nullopt;
        wait_slice(-1);
    }
    const uint8_t code = pop_code();
    inside_line_ = false;
    return code;
}

bool BufferedConsole::keyboard_ended() {
    if (interrupt_signal() != 0) return true;
    // Waiting codes must be used up before the keyboard counts as ended.
    if (!queue_.empty()) return false;
    if (!ended_ && !fetch_available()) ended_ = true;
    return queue_.empty() && ended_ && !key_source_active();
}

// Waits at most one slice, so it may return early without a key; wait_for_code therefore polls
// again after each call.
void BufferedConsole::wait_for_key(int max_milliseconds) {
    pump();
    if (!queue_.empty() || (ended_ && !key_source_active()) || interrupt_signal() != 0) return;
    wait_slice(max_milliseconds);
}

namespace {
template <typename Read>
ReadStatus ignoring_keys(Console& console, Read read) {
    // Each key must be taken before the retry, or the same code would stop the next read too.
    for (;;) {
        ReadStatus status = read();
        if (status != ReadStatus::key) return status;
        (void)take_waiting_key(console);
    }
}
}  // namespace

ReadStatus read_word_ignoring_keys(Console& console, std::string& word) {
    return ignoring_keys(console, [&] { return console.read_word(word); });
}

ReadStatus read_answer_ignoring_keys(Console& console, std::string& answer) {
    return ignoring_keys(console, [&] { return console.read_answer(answer); });
}

void show_help_lines(Console& console, const HelpLines& lines) {
    if (!console.is_screen()) return;
    // The last column stays free: writing it makes some terminals wrap.
    constexpr size_t width = console_columns - 1;
    for (int row = 0; row < help_row_count; ++row) {
        std::string line(lines[static_cast<size_t>(row)].substr(0, width));
        // Padding with blanks overwrites what a longer earlier line left in the row;
        // clear_help_lines relies on this to erase with empty lines.
        line.resize(width, ' ');
        console.print_at(1, help_first_row + row, line);
    }
}

void clear_help_lines(Console& console) {
    if (!console.is_screen()) return;
    show_help_lines(console, HelpLines{});
    console.put_cursor(1, help_first_row);
}

// Sets code only when it returns Poll::key. A waiting key is reported before the end of input, but
// an interrupt comes ahead of both.
Poll poll_key(Console& console, uint8_t& code) {
    if (interrupt_signal() != 0) return Poll::ended;
    if (console.key_waiting()) {
        const std::optional<uint8_t> read = console.read_key();
        if (!read) return Poll::ended;
        code = *read;
        return Poll::key;
    }
    return console.keyboard_ended() ? Poll::ended : Poll::idle;
}

std::optional<uint8_t> take_waiting_key(Console& console) {
    const std::optional<uint8_t> code = console.read_key();
    // An extended key is two codes. Left behind, the second would pass for typed text: the up
    // arrow's scan code 72 is also "H".
    if (code == key_extended) (void)console.read_key();
    return code;
}

bool wait_for_code(Console& console, uint8_t& code) {
    for (;;) {
        switch (poll_key(console, code)) {
        case Poll::key: return true;
        case Poll::ended: return false;
        case Poll::idle: console.wait_for_key(idle_wait_milliseconds); break;
        }
    }
}

}  // namespace orv
