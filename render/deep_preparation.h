// Readying the deep engine for a view while the caller stays responsive:
// the reference orbit of a large limit takes a while.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "render/deep_engine.h"
#include "storage/deep_record.h"

namespace orv {

// The view a deep record describes.
DeepView deep_view_of(const DeepRecord& record);

// Prepares the engine of the view at scale on a thread of its own, while
// the calling thread calls keep_waiting about every 16 ms; keep_waiting
// returning false stops the preparation (problem then says "stopped").
// Returns nullptr with the reason in problem as DeepEngine::prepare does.
std::unique_ptr<DeepEngine> prepare_deep_engine(const DeepView& view, int scale, int threads, std::string& problem,
                                                const std::function<bool()>& keep_waiting);

}  // namespace orv
