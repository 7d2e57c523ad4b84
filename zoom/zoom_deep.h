// The zoom commit's deep branch (zoom/zoom.h says what a deep zoom is).
#pragma once

#include <optional>

#include "storage/deep_record.h"
#include "zoom/zoom.h"

namespace orv {

// The view the box selects as a deep record (limit still 0, no rows), when
// it is deep: always from a deep graph, and from a standard graph when the
// exact zoomed view is finer than doubles resolve.
std::optional<DeepRecord> deep_zoomed_view(const ZoomCommit& commit, const BoxState& box);

// The zoomed deep graph's limit: a deep graph's limit times the digit typed
// (0: none), or the limit of the multiplier for a standard graph; held to
// what this machine's memory allows (said as a notice).
int32_t deep_zoom_limit(const ZoomCommit& commit, int digit, int16_t scaling);

// Renders the deep zoom into the work files, which are ready (their
// standard record empty, locked and open): the record goes to last.deep and
// the zoomed graph becomes the run's. When its view cannot be rendered or
// its record cannot be stored, it says why, the work files go and the graph
// shown stays, with work_files_failed set.
void render_deep_zoom(const ZoomCommit& commit, const DeepRecord& record);

// Why the deep zoom's view cannot be rendered, or nothing.
std::string deep_zoom_problem(const DeepRecord& record);

}  // namespace orv
