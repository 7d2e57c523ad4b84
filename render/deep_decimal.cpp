/*
 * Wraps GMP rationals as values and converts them to and from decimal text. Each value is kept in
 * lowest terms with a positive denominator, which equality, terminates() and decimal() depend on
 * when they look at its two halves directly. Reading turns digits and a power of ten into a
 * reduced fraction; writing turns the fraction back into digits and an exponent, which
 * write_decimal lays out.
 */
#include "render/deep_decimal.h"

#include <mpfr.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace orv {

namespace {

// RAII for a GMP integer.
struct Integer {
    mpz_t value;
    Integer() { mpz_init(value); }
    ~Integer() { mpz_clear(value); }
    Integer(const Integer&) = delete;
    Integer& operator=(const Integer&) = delete;
};

// 10^exponent into out (exponent >= 0).
void power_of_ten(mpz_t out, unsigned long exponent) { mpz_ui_pow_ui(out, 10, exponent); }

// A decimal value digits x 10^exponent written out (digits has no sign and
// no leading zeros; "0" for zero).
std::string write_decimal(bool negative, std::string digits, long exponent) {
    if (digits == "0") return "0";
    // Trailing zeros move into the exponent, leaving the shortest digits: 1200 x 10^-2 becomes 12
    // x 10^0.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    const long count = static_cast<long>(digits.size());
    const long lead = count - 1 + exponent;  // the place of the first digit
    std::string text = negative ? "-" : "";
    // With digits 125, exponent 20 gives lead 22 and 1.25e+22, exponent -2 gives lead 0 and 1.25,
    // and exponent -5 gives lead -3 and 0.00125.
    if (lead < -6 || lead >= 21) {
        text.push_back(digits[0]);
        if (count > 1) text.append(".").append(digits, 1, std::string::npos);
        text.append(lead < 0 ? "e-" : "e+").append(std::to_string(lead < 0 ? -lead : lead));
    } else if (exponent >= 0) {
        text.append(digits).append(static_cast<size_t>(exponent), '0');
    } else if (lead >= 0) {
        const auto whole = static_cast<size_t>(count + exponent);
        text.append(digits, 0, whole).append(".").append(digits, whole, std::string::npos);
    } else {
        text.append("0.").append(static_cast<size_t>(-lead - 1), '0').append(digits);
    }
    return text;
}

std::string integer_digits(const mpz_t value) {
    char* raw = mpz_get_str(nullptr, 10, value);
    std::string digits(raw);
    // GMP allocated the string, so GMP's own release function must free it, given the full size:
    // the minus sign and the closing null included. The sign is therefore erased only afterwards.
    void (*release)(void*, size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(raw, digits.size() + 1);
    if (!digits.empty() && digits[0] == '-') digits.erase(0, 1);
    return digits;
}

}  // namespace

ExactNumber::ExactNumber() { mpq_init(value_); }

ExactNumber::ExactNumber(long numerator, unsigned long denominator) {
    mpq_init(value_);
    mpq_set_si(value_, numerator, denominator);
    mpq_canonicalize(value_);
}

ExactNumber::~ExactNumber() { mpq_clear(value_); }

ExactNumber::ExactNumber(const ExactNumber& other) {
    mpq_init(value_);
    mpq_set(value_, other.value_);
}

ExactNumber& ExactNumber::operator=(const ExactNumber& other) {
    if (this != &other) mpq_set(value_, other.value_);
    return *this;
}

ExactNumber::ExactNumber(ExactNumber&& other) noexcept {
    // Starting from an initialised 0 leaves the moved-from number a valid 0, which its destructor
    // can clear.
    mpq_init(value_);
    mpq_swap(value_, other.value_);
}

ExactNumber& ExactNumber::operator=(ExactNumber&& other) noexcept {
    mpq_swap(value_, other.value_);
    return *this;
}

ExactNumber ExactNumber::from_double(double value) {
    ExactNumber number;
    mpq_set_d(number.value_, value);
    return number;
}

bool ExactNumber::parse(std::string_view text, ExactNumber& out) {
    DecimalParts parts;
    if (!split_decimal(text, parts)) return false;
    Integer significand, scale;
    mpz_set_str(significand.value, parts.digits.c_str(), 10);
    if (parts.negative) mpz_neg(significand.value, significand.value);
    const unsigned long places = static_cast<unsigned long>(parts.exponent < 0 ? -parts.exponent : parts.exponent);
    power_of_ten(scale.value, places);
    // Built apart and moved to out at the end. Digits 125 with exponent -2 become 125/100, reduced
    // to 5/4; with a non-negative exponent the denominator stays the 1 it was initialised to and
    // needs no reduction.
    ExactNumber number;
    if (parts.exponent >= 0) {
        mpz_mul(mpq_numref(number.value_), significand.value, scale.value);
    } else {
        mpz_set(mpq_numref(number.value_), significand.value);
        mpz_set(mpq_denref(number.value_), scale.value);
        mpq_canonicalize(number.value_);
    }
    out = std::move(number);
    return true;
}

bool ExactNumber::terminates() const {
    Integer rest;
    mpz_set(rest.value, mpq_denref(value_));
    // The lowest set bit gives the number of factors 2, which the shift removes; the fives go
    // next. 1/480 has 480 = 2^5 x 3 x 5 and leaves 3, so it does not end; 3/480 is held as 1/160,
    // with 160 = 2^5 x 5, and leaves 1.
    mpz_tdiv_q_2exp(rest.value, rest.value, mpz_scan1(rest.value, 0));
    Integer five;
    mpz_set_ui(five.value, 5);
    mpz_remove(rest.value, rest.value, five.value);
    return mpz_cmp_ui(rest.value, 1) == 0;
}

std::string ExactNumber::decimal() const {
    // n / (2^a 5^b) = n 2^(k-a) 5^(k-b) / 10^k with k = max(a, b).
    Integer rest, five, scaled;
    mpz_set(rest.value, mpq_denref(value_));
    const unsigned long twos = mpz_scan1(rest.value, 0);
    mpz_tdiv_q_2exp(rest.value, rest.value, twos);
    mpz_set_ui(five.value, 5);
    const unsigned long fives = mpz_remove(rest.value, rest.value, five.value);
    const unsigned long places = twos > fives ? twos : fives;
    mpz_abs(scaled.value, mpq_numref(value_));
    // For 3/40, 40 = 2^3 x 5 gives twos 3, fives 1 and places 3; the numerator times 2^0 and 5^2
    // is 75, and 75 x 10^-3 is written 0.075.
    mpz_mul_2exp(scaled.value, scaled.value, places - twos);
    Integer factor;
    mpz_ui_pow_ui(factor.value, 5, places - fives);
    mpz_mul(scaled.value, scaled.value, factor.value);
    return write_decimal(sign() < 0, integer_digits(scaled.value), -static_cast<long>(places));
}

std::string ExactNumber::decimal_rounded(long place) const {
    // q = round(|x| / 10^place), ties away from zero.
    Integer numerator, denominator, scale, quotient, remainder;
    mpz_abs(numerator.value, mpq_numref(value_));
    mpz_set(denominator.value, mpq_denref(value_));
    power_of_ten(scale.value, static_cast<unsigned long>(place < 0 ? -place : place));
    if (place < 0) {
        mpz_mul(numerator.value, numerator.value, scale.value);
    } else {
        mpz_mul(denominator.value, denominator.value, scale.value);
    }
    mpz_tdiv_qr(quotient.value, remainder.value, numerator.value, denominator.value);
    // Doubling the remainder compares it with half the denominator in integers. 1/8 at place -2 is
    // 100/8, quotient 12 and remainder 4; 8 >= 8 rounds up to 13, written 0.13.
    mpz_mul_2exp(remainder.value, remainder.value, 1);
    if (mpz_cmp(remainder.value, denominator.value) >= 0) mpz_add_ui(quotient.value, quotient.value, 1);
    const bool negative = sign() < 0 && mpz_sgn(quotient.value) != 0;
    return write_decimal(negative, integer_digits(quotient.value), place);
}

int ExactNumber::sign() const { return mpq_sgn(value_); }

long ExactNumber::binary_exponent() const {
    // bits(n) - bits(d) is floor(log2 |x|) or one more.
    const long guess = static_cast<long>(mpz_sizeinbase(mpq_numref(value_), 2)) -
                       static_cast<long>(mpz_sizeinbase(mpq_denref(value_), 2));
    Integer numerator, denominator;
    mpz_abs(numerator.value, mpq_numref(value_));
    mpz_set(denominator.value, mpq_denref(value_));
    if (guess >= 0) {
        mpz_mul_2exp(denominator.value, denominator.value, static_cast<unsigned long>(guess));
    } else {
        mpz_mul_2exp(numerator.value, numerator.value, static_cast<unsigned long>(-guess));
    }
    // Compares |x| with 2^guess in integers. 3/4 has guess 2 - 3 = -1, and 6 >= 4 keeps it; 1/3
    // has guess 1 - 2 = -1, and 2 < 3 lowers it to -2.
    return mpz_cmp(numerator.value, denominator.value) >= 0 ? guess : guess - 1;
}

long ExactNumber::decimal_exponent() const {
    // mpz_sizeinbase in base 10 may be one too large, so the loops correct this guess in either
    // direction: 1/3 starts at 1 - 1 = 0 and steps down to -1. Zero lies below every power of ten,
    // so the first loop needs x != 0 to end.
    long exponent = static_cast<long>(mpz_sizeinbase(mpq_numref(value_), 10)) -
                    static_cast<long>(mpz_sizeinbase(mpq_denref(value_), 10));
    const ExactNumber size = magnitude();
    auto power = [](long e) {
        ExactNumber p(1);
        // One side of 1/1 is overwritten, so the fraction stays in lowest terms without a
        // reduction.
        mpz_ui_pow_ui(e >= 0 ? mpq_numref(p.value_) : mpq_denref(p.value_), 10,
                      static_cast<unsigned long>(e >= 0 ? e : -e));
        return p;
    };
    while (size < power(exponent)) --exponent;
    while (!(size < power(exponent + 1))) ++exponent;
    return exponent;
}

ExactNumber ExactNumber::operator+(const ExactNumber& other) const {
    ExactNumber result;
    mpq_add(result.value_, value_, other.value_);
    return result;
}

ExactNumber ExactNumber::operator-(const ExactNumber& other) const {
    ExactNumber result;
    mpq_sub(result.value_, value_, other.value_);
    return result;
}

ExactNumber ExactNumber::operator*(const ExactNumber& other) const {
    ExactNumber result;
    mpq_mul(result.value_, value_, other.value_);
    return result;
}

ExactNumber ExactNumber::operator/(const ExactNumber& other) const {
    ExactNumber result;
    mpq_div(result.value_, value_, other.value_);
    return result;
}

ExactNumber ExactNumber::magnitude() const {
    ExactNumber result;
    mpq_abs(result.value_, value_);
    return result;
}

ExactNumber ExactNumber::scaled_by_power_of_two(long exponent) const {
    ExactNumber result;
    if (exponent >= 0) {
        mpq_mul_2exp(result.value_, value_, static_cast<unsigned long>(exponent));
    } else {
        mpq_div_2exp(result.value_, value_, static_cast<unsigned long>(-exponent));
    }
    return result;
}

bool ExactNumber::operator<(const ExactNumber& other) const { return mpq_cmp(value_, other.value_) < 0; }

// mpq_equal compares numerators and denominators as they stand, which is right only because both
// numbers are in lowest terms.
bool ExactNumber::operator==(const ExactNumber& other) const { return mpq_equal(value_, other.value_) != 0; }

double ExactNumber::to_double() const {
    mpfr_t rounded;
    // 53 bits are a double's significand, so the rounding to nearest happens here; mpq_get_d would
    // truncate instead.
    mpfr_init2(rounded, 53);
    mpfr_set_q(rounded, value_, MPFR_RNDN);
    const double value = mpfr_get_d(rounded, MPFR_RNDN);
    mpfr_clear(rounded);
    return value;
}

}  // namespace orv
