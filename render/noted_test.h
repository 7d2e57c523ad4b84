// The escape test as a graph's notes hold it (storage/graph_notes.h) and
// as the render computes it, one to the other.
#pragma once

#include "render/escape.h"
#include "storage/graph_notes.h"

namespace orv {

constexpr NotedTest noted_test(EscapeTest test) {
    return test == EscapeTest::square ? NotedTest::square : NotedTest::sum;
}
constexpr EscapeTest escape_test_of(NotedTest test) {
    return test == NotedTest::square ? EscapeTest::square : EscapeTest::sum;
}
// "sum" or "square", as the messages name a test.
inline const char* escape_test_word(EscapeTest test) { return noted_test_word(noted_test(test)); }

}  // namespace orv
