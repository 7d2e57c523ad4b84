// Double-double numbers for the deep engine: hi + lo with |lo| at most half
// an ulp of hi, about 106 bits, from error-free sums and fused products.
// They form the lowest level of the skip table and recompute the pixels
// the doubles could not be sure of.
#pragma once

#include <cmath>

namespace orv {

struct Dd {
    double hi = 0, lo = 0;
};

inline Dd quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

inline Dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

inline Dd operator+(Dd x, Dd y) {
    Dd s = two_sum(x.hi, y.hi);
    const Dd t = two_sum(x.lo, y.lo);
    s = quick_two_sum(s.hi, s.lo + t.hi);
    return quick_two_sum(s.hi, s.lo + t.lo);
}

inline Dd operator-(Dd x) { return {-x.hi, -x.lo}; }
inline Dd operator-(Dd x, Dd y) { return x + -y; }

inline Dd operator*(Dd x, Dd y) {
    const double p = x.hi * y.hi;
    const double e = std::fma(x.hi, y.hi, -p) + (x.hi * y.lo + x.lo * y.hi);
    return quick_two_sum(p, e);
}

// Times a power of two: exact (short of the range's ends).
inline Dd operator*(double power_of_two, Dd x) { return {power_of_two * x.hi, power_of_two * x.lo}; }

inline double hi(Dd x) { return x.hi; }
inline double hi(double x) { return x; }

}  // namespace orv
