// The text chunks that a standard and a deep graph's picture share: how
// its escape test is written, and the closing chunks (how many rows were
// taken as stored, and what made the picture).
#pragma once

#include <string>
#include <vector>

#include "board/png_writer.h"
#include "render/escape.h"
#include "storage/stored_graph.h"

namespace orv {

inline const char* test_text(EscapeTest test) {
    return test == EscapeTest::square ? "square (re^2 + im^2 >= 2)" : "sum (|re| + |im| >= 2)";
}

// scale 0: the stored rows as they are.
inline void add_closing_texts(std::vector<PngText>& texts, const StoredGraph& graph, int scale) {
    if (scale == 0) texts.push_back({"Stored rows", std::to_string(graph.rows) + " of 480; the rest black"});
    else if (scale == 1 && graph.rows > 0)
        texts.push_back({"Stored rows", std::to_string(graph.rows) + " of 480 taken as stored; the rest computed"});
    texts.push_back({"Software", std::string("orvantis-png ") + ORVANTIS_VERSION});
}

}  // namespace orv
