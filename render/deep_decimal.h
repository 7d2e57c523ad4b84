// Exact numbers for the views of deep graphs: rationals held by GMP, read
// from and written as decimal strings of any length without rounding.
//
// A deep view keeps its centre and size as the decimal strings they were
// typed or computed as; every value derived from them (the step, a zoomed
// centre, a pixel's point) is an exact rational. A rational whose decimal
// expansion ends is written exactly; one that does not (a division by 480
// brings in a factor 3) can only be written rounded, at a place the caller
// chooses.
#pragma once

#include <gmp.h>

#include <string>
#include <string_view>

#include "storage/decimal_text.h"

namespace orv {

class ExactNumber {
public:
    ExactNumber();
    explicit ExactNumber(long numerator, unsigned long denominator = 1);
    ~ExactNumber();
    ExactNumber(const ExactNumber& other);
    ExactNumber& operator=(const ExactNumber& other);
    ExactNumber(ExactNumber&& other) noexcept;
    ExactNumber& operator=(ExactNumber&& other) noexcept;

    // The exact value of a double (finite).
    static ExactNumber from_double(double value);

    // Reads a decimal number (storage/decimal_text.h says which texts are
    // one). Returns false and leaves `out` alone when the text is not one.
    static bool parse(std::string_view text, ExactNumber& out);

    // Whether its decimal expansion ends (the reduced denominator has no
    // prime factor but 2 and 5).
    bool terminates() const;
    // The exact decimal (terminates() must be true): the shortest digits,
    // positional for magnitudes from 1e-6 to below 1e21, otherwise in the
    // d.ddde-N form.
    std::string decimal() const;
    // The value rounded to the nearest multiple of 10^place (ties away from
    // zero), written as decimal() writes it.
    std::string decimal_rounded(long place) const;

    int sign() const;
    // floor(log2 |x|) for x != 0, exactly.
    long binary_exponent() const;
    // floor(log10 |x|) for x != 0, exactly.
    long decimal_exponent() const;

    ExactNumber operator+(const ExactNumber& other) const;
    ExactNumber operator-(const ExactNumber& other) const;
    ExactNumber operator*(const ExactNumber& other) const;
    // other must not be zero.
    ExactNumber operator/(const ExactNumber& other) const;
    ExactNumber magnitude() const;
    // x * 2^exponent.
    ExactNumber scaled_by_power_of_two(long exponent) const;
    bool operator<(const ExactNumber& other) const;
    bool operator==(const ExactNumber& other) const;

    // The nearest double (ties to even; overflow gives infinity). Values
    // below the normal range are rounded twice.
    double to_double() const;

    const __mpq_struct* get() const { return value_; }

private:
    mpq_t value_;
};

}  // namespace orv
