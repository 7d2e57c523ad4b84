// The mouse in the palette editor: each pointer event becomes the key
// procedures that do the same.
#include <algorithm>

#include "palette/editor_actions.h"

namespace orv {

namespace {
constexpr int highest_entry = 250;
constexpr int highest_value = 255;
// Inside the frame: the frame is drawn at (1, 1), 267 x 72, relative to the panel.
constexpr int inside_left = 2, inside_right = 266;
// Rows that count as the colour bar (its columns span rows 5 to 25, the
// separator is row 28) and the margin around a value bar's 11 rows.
constexpr int colour_bar_top = 2, colour_bar_bottom = 27;
constexpr int value_bar_margin = 1;

// The column (relative to the panel) that shows entry or value 0.
constexpr int column_origin = 5;

int entry_at(const EditorState& editor, int x) {
    return std::clamp(x - editor.panel_x - column_origin, 1, highest_entry);
}

int value_at(const EditorState& editor, int x) {
    return std::clamp(x - editor.panel_x - value_bar_left, 0, highest_value);
}

Component component_of(PanelPart part) {
    return part == PanelPart::red_bar     ? Component::red
           : part == PanelPart::green_bar ? Component::green
                                          : Component::blue;
}

// The run at its present length, starting at entry (or as near as Right allows).
void move_run_start(Board& board, EditorState& editor, const Palette& palette, int entry) {
    const int length = editor.run_last - editor.run_first;
    move_run_to(board, editor, palette, std::min(entry, highest_entry - length),
                std::min(entry + length, highest_entry));
}

// The pointer at x on the bar the drag began on.
void follow_pointer(Board& board, EditorState& editor, const Palette& palette, EditorDrag& drag, int x) {
    if (drag.part == PanelPart::colour_bar) {
        const int entry = entry_at(editor, x);
        if (entry != drag.anchor) drag.stretched = true;
        if (drag.stretched)
            move_run_to(board, editor, palette, std::min<int>(entry, drag.anchor), std::max<int>(entry, drag.anchor));
        return;
    }
    if (drag.part != PanelPart::none) set_component_to(board, editor, component_of(drag.part), value_at(editor, x));
}

void press(Board& board, EditorState& editor, const Palette& palette, EditorDrag& drag, const PointerEvent& event) {
    drag = EditorDrag{panel_part_at(editor, event.x, event.y)};
    if (drag.part == PanelPart::colour_bar) {
        drag.anchor = static_cast<int16_t>(entry_at(editor, event.x));
        move_run_start(board, editor, palette, drag.anchor);
        return;
    }
    follow_pointer(board, editor, palette, drag, event.x);
}
}  // namespace

PanelPart panel_part_at(const EditorState& editor, int x, int y) {
    const int column = x - editor.panel_x, row = y - editor.panel_y;
    if (column < inside_left || column > inside_right) return PanelPart::none;
    if (row >= colour_bar_top && row <= colour_bar_bottom) return PanelPart::colour_bar;
    constexpr PanelPart bars[3] = {PanelPart::red_bar, PanelPart::green_bar, PanelPart::blue_bar};
    for (int index = 0; index < 3; ++index) {
        const int top = value_bars[index].top;
        if (row >= top - value_bar_margin && row < top + value_bar_height + value_bar_margin) return bars[index];
    }
    return PanelPart::none;
}

EditorPointer apply_editor_pointer(Board& board, EditorState& editor, const Palette& palette, EditorDrag& drag,
                                   const PointerEvent& event) {
    using Kind = PointerEvent::Kind;
    switch (event.kind) {
    case Kind::left_press: press(board, editor, palette, drag, event); break;
    case Kind::move:
        // A move without the button means the release was not seen here.
        if (!event.left_held) drag.part = PanelPart::none;
        follow_pointer(board, editor, palette, drag, event.x);
        break;
    case Kind::left_release:
        follow_pointer(board, editor, palette, drag, event.x);
        drag.part = PanelPart::none;
        break;
    case Kind::right_press: drag.part = PanelPart::none; return EditorPointer::leave;
    default: break;
    }
    return EditorPointer::go_on;
}

void move_run_to(Board& board, EditorState& editor, const Palette& palette, int first, int last) {
    first = std::clamp(first, 1, highest_entry);
    last = std::clamp(last, first, highest_entry);
    // Shorter first (Down), then along (Left, Right), then longer (Up): each
    // step stays within the limits, so each key does what it is asked.
    while (editor.run_last - editor.run_first > last - first) shrink_run(board, editor, palette);
    while (editor.run_first > first) shift_run_left(board, editor, palette);
    while (editor.run_first < first) shift_run_right(board, editor, palette);
    while (editor.run_last < last) extend_run(board, editor);
}

void set_component_to(Board& board, EditorState& editor, Component component, int value) {
    value = std::clamp(value, 0, highest_value);
    int16_t& current = component_value(editor, component);
    while (current < value) raise_component(board, editor, component);
    while (current > value) lower_component(board, editor, component);
}

}  // namespace orv
