// Decimal numbers as text: the one syntax a deep graph's centre and size
// are written in, read by the record's reader here and by the exact
// arithmetic of the render.
//
// A decimal number is an optional sign, digits with at most one point
// among them (at least one digit), and an optional exponent (e or E, an
// optional sign, digits) of at most max_decimal_exponent in size. Nothing
// else: no blanks, no hexadecimal, no inf or nan.
#pragma once

#include <string>
#include <string_view>

namespace orv {

constexpr long max_decimal_exponent = 100000;

// A decimal number taken apart: its value is (-1 if negative) digits x
// 10^exponent, digits being every digit written (leading zeros included).
struct DecimalParts {
    bool negative = false;
    std::string digits;
    long exponent = 0;
};

// Takes the text apart; false when it is not a decimal number.
bool split_decimal(std::string_view text, DecimalParts& parts);

inline bool is_decimal_number(std::string_view text) {
    DecimalParts parts;
    return split_decimal(text, parts);
}

}  // namespace orv
