// The zoom box: a 4:3 outline over the picture that the keys move and size;
// g commits the boxed region as a new graph rendered into the work files.
#pragma once

namespace orv {

struct Run;

void save_box_edges(Run& run);
void draw_box(Run& run);
void restore_box_edges(Run& run);
void zoom_loop(Run& run);
void commit_zoom(Run& run);

}  // namespace orv
