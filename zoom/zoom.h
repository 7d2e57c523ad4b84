// The zoom box: a 4:3 outline over the picture that the keys move and size;
// g commits the boxed region as a new graph rendered into the work files.
//
// Contract
// - The outline is drawn into the picture in palette entry 254. The pixels
//   under it are saved first and written back before every move or size
//   change and on Esc, so the picture is never redrawn. Outline pixels off
//   the screen read as 0 and are not drawn (the board clips), so a box moved
//   off the screen and back leaves the picture as it was.
// - zoom_loop waits for each key. Esc, an ended keyboard or an interrupt
//   restores the picture and returns; g or G commits (commit_zoom) and
//   returns without a restore, since the commit replaces the picture.
// - commit_zoom renders the boxed region from scratch into last.prm and
//   last.grf and marks the zoom committed. When a work file cannot be
//   created it says so, renders nothing and sets run.zoom_files_failed.
#pragma once

#include <cstdint>
#include <functional>

namespace orv {

struct Run;

void save_box_edges(Run& run);
void draw_box(Run& run);
void restore_box_edges(Run& run);
void zoom_loop(Run& run);
void commit_zoom(Run& run);

// What one key does to the box, without drawing: the new box, or nothing
// changed when the key does nothing or the box is at the key's limit.
struct BoxState {
    int16_t x, y, width, height;
    bool operator==(const BoxState&) const = default;
};
// Applies a plain key code (the rows "+" to "6").
bool apply_box_key(BoxState& box, uint8_t key);
// Applies the second code of an extended key (the four arrows).
bool apply_box_arrow(BoxState& box, uint8_t extended_code);

// Centre and size of the view that the box selects, from the view now shown.
struct ZoomedView {
    double re_center, im_center, size;
};
ZoomedView zoomed_view(double re_center, double im_center, double size, const BoxState& box);

// The pause between clearing the screen and reading the multiplier key.
// By default it waits one second, keeping the run's board pumped; tests
// replace it to run without waiting or to type during the pause.
using ZoomPause = std::function<void(Run&)>;
extern ZoomPause zoom_pause;
void pause_one_second(Run& run);

}  // namespace orv
