// Test support: parameter answers (centre, imaginary centre, size,
// multiplier, one per line) for the views the tests render.
#pragma once

#include <string>

namespace orv::test {

// Far outside the set: it renders at once.
inline const std::string quick_answers = "10\n10\n1\n1\n";
// Another quick view, for a second graph that must differ from the first.
inline const std::string other_answers = "-10\n10\n2\n1\n";
// The whole set.
inline const std::string standard_answers = "-0.5\n0\n3\n1\n";
// A deep view on the boundary with the highest multiplier: many points
// escape late, so a render on one thread is slow enough to be caught half-way.
inline const std::string slow_answers = "-0.743643887037151\n0.131825904205330\n1e-6\n10\n";

}  // namespace orv::test
