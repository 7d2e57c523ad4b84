// The zoom box: a 4:3 outline over the picture that the keys move and size;
// g commits the boxed region as a new graph rendered into the work files.
//
// Contract
// - The outline is drawn into the picture in palette entry 254. The pixels
//   under it are saved first and written back before every move or size
//   change and on Esc, so the picture is never redrawn. Outline pixels off
//   the screen read as 0 and are not drawn (the board clips), so a box moved
//   off the screen and back leaves the picture as it was.
// - zoom_loop waits for each key or pointer event without using the CPU.
//   Esc (or a right click), an ended keyboard or an interrupt restores the
//   picture and returns; g or G (or a double click) runs the commit it is
//   given and returns without a restore, since the commit replaces the
//   picture. The pointer drives the box as the keys do (a drag moves it,
//   the wheel sizes it about the pointer) and produces no key codes; every
//   change, by key or pointer, restores the old outline, saves the new one
//   and draws it. On entry it shows the box's keys on the console's help rows.
// - commit_zoom renders the boxed region from scratch into last.prm and
//   last.grf and marks the zoom committed. A zoomed view that is deep (the
//   zoom of a deep graph, or one finer than doubles resolve) becomes a deep
//   graph in last.deep and last.grf: its centre and size are the formulas
//   evaluated exactly from the exact view shown; a zoom of a deep graph
//   keeps its limit and escape test, a digit d typed in the pause
//   multiplying the limit by d, and one of a standard graph starts with
//   the multiplier's limit and the run's test. It locks the work files first
//   (through last.prm) and keeps any graph they hold under the first free
//   name last-1, last-2, ... (saying so), so no stored graph is ever emptied.
//   When the work files cannot be had (in use, not regular files, not
//   writable) or their first record cannot be stored, it says why, leaves
//   the graph shown and its values as they were, and sets work_files_failed.
//   A signal during the pause ends the commit before any file is touched.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "console/console.h"
#include "render/scan.h"
#include "storage/deep_record.h"
#include "storage/graph_lock.h"
#include "storage/graph_opening.h"
#include "storage/graph_notes.h"
#include "storage/raster.h"

namespace orv {

// Where the box stands and how large it is: its top-left corner, and a
// width that is always height * 4 / 3, truncated. The outline covers x to
// x + width and y to y + height, both ends included.
struct BoxState {
    int16_t x = 256, y = 192, width = 128, height = 96;
    bool operator==(const BoxState&) const = default;
};

// The box with the pixels under its outline, read before it was drawn
// (each corner is held in two stores).
struct ZoomBox {
    BoxState box;
    // An edge as long as the screen is wide (high), and the pixel past it.
    std::array<uint8_t, raster_columns + 1> top_edge{}, bottom_edge{};
    std::array<uint8_t, raster_rows + 1> left_edge{}, right_edge{};
};

void save_box_edges(Board& board, ZoomBox& zoom);
void draw_box(Board& board, const BoxState& box);
void restore_box_edges(Board& board, const ZoomBox& zoom);

// A drag of the box: where the pointer was when the box last followed it.
struct PointerDrag {
    bool active = false;
    int16_t x = 0, y = 0;
};

// The key loop over the picture; commit is called on g or G and on a
// double click. drag is a drag already under way when the loop starts (the
// click that opened the box, its button still held).
void zoom_loop(Board& board, Console& console, ZoomBox& zoom, uint8_t& last_key, const std::function<void()>& commit,
               PointerDrag drag = {});

// Centres the box on pixel (x, y), keeping its size: the click that opens it.
void centre_box_on(BoxState& box, int16_t x, int16_t y);

// What one pointer event does to the box, without drawing: a drag moves it
// by the pointer's movement; a wheel notch away shrinks it by about a
// quarter and one toward grows it by about a third (back to where a notch
// away came from), 4:3 and within the limits of - and +, about the pixel
// under the pointer, which stays where it is in the box; a double click
// commits, a right click leaves. The box changes only for change.
enum class PointerOutcome { nothing, change, commit, leave };
PointerOutcome apply_box_pointer(BoxState& box, PointerDrag& drag, const PointerEvent& event);

// What one key does to the box, without drawing: false, with the box as it
// was, when the key does nothing or the box is at the key's limit.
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
// The run's pause waits one second, keeping the board pumped; tests replace
// it to run without waiting or to type during the pause.
using ZoomPause = std::function<void(Board& board)>;
void pause_one_second(Board& board);

// What a commit works on: the render of the new view (the board, the
// keyboard, the record and view it replaces, the work files and the last
// key), the run's zoom flags, the graph shown (its name, which changes when
// the work files held it and it is kept under another name, and its lock),
// the lock the work files get, the list of files made for the render (gone
// again if the run ends before they hold anything), the notes the commit
// writes for the zoomed graph (its escape test, the graph shown as its
// parent and the box there) and where notices go.
struct ZoomCommit {
    ScanRequest scan;
    bool& zoom_committed;
    bool& work_files_failed;
    const ZoomPause& pause;
    std::string& graph_name;
    GraphLock& graph_lock;
    GraphLock& work_lock;
    std::vector<std::string>& created_files;
    GraphNotes& zoomed_notes;
    ReportProblem notice;
    // The kind of the graph shown and, for a deep graph, its record: both
    // become the zoomed graph's.
    RecordFormat& format;
    DeepRecord& deep;
};
void commit_zoom(const BoxState& box, const ZoomCommit& commit);

}  // namespace orv
