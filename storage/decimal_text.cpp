/*
 * Takes decimal text apart in one pass: the sign, then digits and point, then an exponent that
 * must use up the rest.
 */
#include "storage/decimal_text.h"

namespace orv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool read_exponent(std::string_view text, size_t& at, long& exponent) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size()) return false;
    long value = 0;
    for (; at < text.size(); ++at) {
        if (!is_digit(text[at])) return false;
        value = value * 10 + (text[at] - '0');
        // Checked after every digit, so value is at most 100000 before the next one and cannot
        // overflow: 100000 * 10 + 9 is 1000009.
        if (value > max_decimal_exponent) return false;
    }
    exponent = negative ? -value : value;
    return true;
}

}  // namespace

bool split_decimal(std::string_view text, DecimalParts& parts) {
    parts = DecimalParts{};
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) parts.negative = text[at++] == '-';
    bool point = false;
    long fraction_digits = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
        } else if (is_digit(c)) {
            parts.digits += c;
            if (point) ++fraction_digits;
        } else {
            break;
        }
    }
    if (parts.digits.empty()) return false;
    long exponent = 0;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E') return false;
        ++at;
        if (!read_exponent(text, at, exponent)) return false;
    }
    // Digits after the point are taken off the exponent: "-1.25e3" gives digits "125" and exponent
    // 3 - 2 = 1, so -(125 x 10^1) = -1250.
    parts.exponent = exponent - fraction_digits;
    return true;
}

}  // namespace orv
