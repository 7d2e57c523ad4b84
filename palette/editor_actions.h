// The palette editor's key loop with the mouse, and the editor's ways of
// replacing all its colours at once (a palette file, a built-in palette).
//
// The mouse drives the editor through the very procedures of the keys,
// call for call, so that a click or a drag draws exactly what the
// equivalent keys draw:
// - a click on the colour bar moves the run to start at the entry clicked
//   (Left and Right, keeping its length; at entry 250 the run stops where
//   Right stops);
// - dragging along the colour bar stretches the run between the entry
//   pressed and the entry under the pointer (Down, Left or Right, Up);
// - a click or a drag on a value bar sets that component of the current
//   colour to the value under the pointer (r g b or R G B, one step each);
// - a drag that has begun on a bar keeps to it when the pointer leaves it;
// - a right click closes the editor, as Esc does.
#pragma once

#include <cstdint>
#include <string>

#include "palette/editor_internal.h"
#include "palette/palette_import.h"

namespace orv {

// The editor's key loop, from the drawn panel until Esc, a right click, the
// end of the keyboard or an interrupt.
void editor_loop(Board& board, Console& console, EditorState& editor, Palette& palette);

// The parts of the panel a pointer can act on.
enum class PanelPart : uint8_t { none, colour_bar, red_bar, green_bar, blue_bar };
PanelPart panel_part_at(const EditorState& editor, int x, int y);

// A press on the panel and the drag that may follow it.
struct EditorDrag {
    PanelPart part = PanelPart::none;  // none: no press on a bar is under way
    int16_t anchor = 1;                // the entry pressed on the colour bar
    bool stretched = false;            // the pointer has reached another entry since
};

// What one pointer event does in the editor.
enum class EditorPointer { go_on, leave };
EditorPointer apply_editor_pointer(Board& board, EditorState& editor, const Palette& palette, EditorDrag& drag,
                                   const PointerEvent& event);

// The run moved to first..last by the arrow procedures (first <= last, both
// within 1..250), and a component set to value by the component procedures.
void move_run_to(Board& board, EditorState& editor, const Palette& palette, int first, int last);
void set_component_to(Board& board, EditorState& editor, Component component, int value);

// Replaces entries 1 to 250 as a commit: the Palette takes the colours, the
// board shows them, and the run's columns on the colour bar show their own
// entries again (the run is unmarked, as when the panel opens).
void load_editor_colours(Board& board, const EditorState& editor, Palette& palette, const EditableColours& colours);

}  // namespace orv
