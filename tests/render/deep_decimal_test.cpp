// Exact numbers for deep views: decimals read and written without rounding.
#include <gtest/gtest.h>

#include "render/deep_decimal.h"

namespace orv {
namespace {

// Parses a literal for the tests below; a refused text fails the calling test without stopping it,
// and the message quotes the text.
ExactNumber number(const char* text) {
    ExactNumber value;
    EXPECT_TRUE(ExactNumber::parse(text, value)) << text;
    return value;
}

TEST(ExactNumber, ReadsDecimalNumbersOnly) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The whole text must be a number: an optional sign, digits on at least one side of a single
    // point, and an exponent that has digits if its e is there. Blanks on either side are refused,
    // and 100000 is the largest exponent taken here, 100001 already too large.
    const Case cases[] = {
        {"0", true},    {"-0.5", true},   {"+1.25e-3", true},  {".5", true},     {"5.", true},
        {"1E10", true}, {"-1e+7", true},  {"1e100000", true},  {"", false},      {"-", false},
        {".", false},   {"e5", false},    {"1e", false},       {"1e+", false},   {"0x10", false},
        {"inf", false}, {"nan", false},   {" 1", false},       {"1 ", false},    {"1,5", false},
        {"--1", false}, {"1.2.3", false}, {"1e100001", false}, {"1e5e5", false},
    };
    for (const Case& c : cases) {
        // Starts from 7 rather than 0 so that a refused parse that had cleared or partly filled
        // the value would show.
        ExactNumber value(7);
        EXPECT_EQ(ExactNumber::parse(c.text, value), c.accepted) << '"' << c.text << '"';
        if (!c.accepted) {
            EXPECT_TRUE(value == ExactNumber(7)) << "a refused text leaves the value alone";
        }
    }
    // 1.25e-3 is 125/100000, which reduces to 1/800, so the comparison is exact.
    EXPECT_TRUE(number("+1.25e-3") == ExactNumber(1, 800));
    EXPECT_TRUE(number(".5") == ExactNumber(1, 2));
    EXPECT_TRUE(number("-0.000") == ExactNumber(0));
}

TEST(ExactNumber, WritesTheExactDecimal) {
    struct Case {
        const char* text;
        const char* written;
    };
    // Trailing zeros go, and the notation changes with size: 1e-6 is still written out, 1e-7 takes
    // an exponent.
    const Case cases[] = {
        {"-0.74695", "-0.74695"},
        {"1e-300", "1e-300"},
        {"123.4560", "123.456"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1e-7"},
        {"-2.5e-51", "-2.5e-51"},
        {"1.5e21", "1.5e+21"},
        {"100", "100"},
        {"-0", "0"},
        // Every digit is kept.
        {"-0.7756837680090537974694835039347410457282465046157980803898",
         "-0.7756837680090537974694835039347410457282465046157980803898"},
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.text).decimal(), c.written) << c.text;
    // A double's exact value, every one of its digits.
    EXPECT_EQ(ExactNumber::from_double(0.1).decimal(), "0.1000000000000000055511151231257827021181583404541015625");
    // A double is an integer times a power of two, so its decimal ends; the 3 under 1/3 never
    // divides a power of ten.
    EXPECT_TRUE(ExactNumber::from_double(0.1).terminates());
    EXPECT_FALSE(ExactNumber(1, 3).terminates());
}

TEST(ExactNumber, RoundsWhereNoDecimalEnds) {
    // The argument is the power of ten of the last place kept: -5 keeps five decimals, 0 whole
    // numbers.
    EXPECT_EQ(ExactNumber(1, 3).decimal_rounded(-5), "0.33333");
    EXPECT_EQ(ExactNumber(2, 3).decimal_rounded(-5), "0.66667");
    EXPECT_EQ(ExactNumber(-2, 3).decimal_rounded(-5), "-0.66667");
    EXPECT_EQ(ExactNumber(1, 2).decimal_rounded(0), "1");  // ties away from zero
    EXPECT_EQ(ExactNumber(-1, 2).decimal_rounded(0), "-1");
    EXPECT_EQ(ExactNumber(1, 480).decimal_rounded(-10), "0.0020833333");
    // -0.00033 rounds to zero at hundredths, and neither the sign nor the empty decimals remain.
    EXPECT_EQ(ExactNumber(-1, 3000).decimal_rounded(-2), "0");
}

TEST(ExactNumber, Exponents) {
    struct Case {
        const char* text;
        long binary, decimal;
    };
    // Both exponents round down and ignore the sign: 0.75 is 1.5 * 2^-1 and 7.5 * 10^-1, and 999
    // lies between 2^9 and 2^10.
    const Case cases[] = {
        {"1", 0, 0},    {"0.75", -1, -1},       {"-1024", 10, 3},    {"999", 9, 2},
        {"1000", 9, 3}, {"1e-300", -997, -300}, {"0.00999", -7, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number(c.text).binary_exponent(), c.binary) << c.text;
        EXPECT_EQ(number(c.text).decimal_exponent(), c.decimal) << c.text;
    }
}

}  // namespace
}  // namespace orv
