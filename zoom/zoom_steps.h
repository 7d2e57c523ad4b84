// Steps the standard and the deep branch of the zoom commit share.
#pragma once

#include <string>

#include "zoom/zoom.h"

namespace orv {

// Says why the zoom cannot go on: the zoomed view is not stored.
void refuse_zoom(const ZoomCommit& commit, const std::string& why);

// A zoom that stored nothing: its work files go, and the graph shown stays
// the run's (work_files_failed).
void abandon_zoom(const ZoomCommit& commit);

// What the window's title and the progress line call the zoom while it
// renders: the zoom, not the graph it was boxed in.
std::string zoom_caption(const ZoomCommit& commit);

}  // namespace orv
