#include "app/run.h"
#include "zoom/zoom.h"

namespace orv {

// Placeholder until the zoom box lands: leaves at once.
void save_box_edges(Run&) {}
void draw_box(Run&) {}
void restore_box_edges(Run&) {}
void zoom_loop(Run&) {}
void commit_zoom(Run&) {}

}  // namespace orv
