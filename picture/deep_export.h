// orvantis-png's side of deep graphs: the text chunks that name a deep
// view exactly, and the rows the deep engine computes for a picture.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/png_writer.h"
#include "picture/computed_rows.h"
#include "render/deep_kernels.h"
#include "render/escape.h"
#include "storage/stored_graph.h"

namespace orv {

// What the picture of a deep graph shows and what made it. scale 0: the
// stored rows as they are.
std::vector<PngText> deep_picture_texts(const std::string& graph_name, const StoredGraph& graph, int scale,
                                        EscapeTest test);

// The rows of a deep graph's picture at scale, from row first_row of the
// raster down (0 the top), rows of them.
struct DeepPictureRows {
    const DeepRecord& record;
    EscapeTest test;
    int scale = 1;
    int first_row = 0;
    int rows = 0;
    int threads = 1;
    const DeepKernel* kernel = nullptr;  // nullptr: the fastest
    // Called while a row is awaited, and while the reference orbit is
    // computed (returning false stops that).
    std::function<void()> while_waiting;
    std::function<bool()> keep_preparing;
};

// Why the view cannot be rendered (a limit beyond this machine's memory),
// or nothing.
std::string deep_picture_problem(const DeepPictureRows& request);

// Prepares the engine and hands out the rows. nullptr when keep_preparing
// stopped it; memory that runs out throws std::bad_alloc.
std::unique_ptr<ComputedRows> deep_computed_rows(const DeepPictureRows& request);

}  // namespace orv
