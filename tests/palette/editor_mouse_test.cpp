// The mouse in the palette editor: every click and drag must make exactly
// the board calls of the keys that do the same, in the same order, and
// leave the run and the current colour where those keys leave them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_console.h"
#include "palette/editor.h"
#include "palette/editor_actions.h"
#include "support/recording_board.h"

namespace orv {
namespace {

using test::left_press;
using test::left_release;
using test::pointer_move;
using test::right_press;

// Board positions of the panel's parts (the panel stands at 20, 385).
int16_t entry_x(int entry) { return static_cast<int16_t>(25 + entry); }
// Values start at the same x as entries, and arguments outside 0 to 255 are allowed on purpose:
// value_x(300) is 325 and value_x(-9) is 16, both past the ends of a bar, for the drag that must
// stop at 255 and at 0.
int16_t value_x(int value) { return static_cast<int16_t>(25 + value); }
// Each y falls within its own bar; y 428, used below for a click that must miss, falls between red
// and green.
constexpr int16_t colour_bar_y = 400, red_y = 420, green_y = 435, blue_y = 450;

std::string repeated(const std::string& key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key;
    return keys;
}
// An arrow key arrives as two codes, a zero and then the scan code. The zero is built with a count
// because a plain "\0" literal would convert to an empty string.
std::string arrow(uint8_t scan_code, int times = 1) {
    return repeated(std::string(1, '\0') + static_cast<char>(scan_code), times);
}

// What one opening leaves for comparison. calls stays empty when too few calls were recorded to
// cut the panel and the restore off.
struct Opening {
    std::vector<std::string> calls;  // between the panel and the restore under it
    EditorState editor;
    std::string help_row;  // the help rows' last line while the editor was open
};

// Opens the editor a second time (the first saves what is under the panel)
// from the state start, with these codes typed and these pointer events
// arriving once the panel is drawn.
Opening open_editor(const EditorState& start, const std::string& codes, const std::vector<PointerEvent>& events) {
    // Board, console and palette are new for each call, so a mouse opening and a key opening start
    // from the same state and their call lists can be compared directly.
    test::RecordingBoard board;
    ScriptedConsole console;
    BoardConfig config{};
    board.set_videomode(graphics_mode, graphics_style);
    board.board_get_config(config);
    Palette palette = default_palette();
    for (int i = 0; i < 255; ++i) load_entry(board, i, palette[static_cast<size_t>(i)]);
    EditorState editor = start;
    bool editor_used = false;
    console.type("\x1b");
    EXPECT_TRUE(palette_editor(board, console, editor, palette, config, editor_used));

    // Drawing the same panel on a board of its own tells how many calls to skip at the front of
    // the log, so no count is fixed here. The copy keeps editor out of reach of draw_panel.
    EditorState panel_only = editor;
    test::RecordingBoard panel_board;
    draw_panel(panel_board, panel_only);
    const size_t panel_calls = panel_board.calls().size();

    // Must come before the pointer condition is set up: a frame_rect left from the first opening
    // would release the events before the second panel is drawn.
    board.clear_calls();
    if (!events.empty()) board.pointer_arrives_when([&board] { return board.count("frame_rect") > 0; }, events);
    console.type(codes + "\x1b");
    EXPECT_TRUE(palette_editor(board, console, editor, palette, config, editor_used));
    const std::vector<std::string>& calls = board.calls();
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. The test
    // therefore goes on after a failure, and the condition below keeps the iterators in range. The
    // three calls taken off the end are the restore; exactly panel_calls + 3 calls give an empty
    // list.
    EXPECT_GE(calls.size(), panel_calls + 3) << board.log_text();
    Opening opening;
    if (calls.size() >= panel_calls + 3)
        opening.calls.assign(calls.begin() + static_cast<long>(panel_calls), calls.end() - 3);
    opening.editor = editor;
    opening.help_row = console.row_text(23);
    return opening;
}

// Colours default to 0, so the number of r or b presses in a case equals the value reached.
EditorState state(int16_t first, int16_t last, int16_t red = 0, int16_t green = 0, int16_t blue = 0) {
    EditorState editor;
    editor.run_first = first;
    editor.run_last = last;
    editor.cur_red = red;
    editor.cur_green = green;
    editor.cur_blue = blue;
    return editor;
}

TEST(EditorMouse, DoesWhatTheKeysDoCallForCall) {
    using scan_code::down;
    using scan_code::left;
    using scan_code::right;
    using scan_code::up;
    // The key counts follow from the start run 10 to 12. A click at 40 needs 30 rights, giving 40
    // to 42; dragging on to 60 adds 18 ups, and back to 45 takes 15 downs. Dragging from 40 to 30
    // instead leaves the run 30 to 40: 10 lefts, then 8 ups. A click at 249 stops after 238
    // rights, at 248 to 250, because the run keeps its length and may not pass 250.
    const struct {
        const char* name;
        EditorState start;
        std::vector<PointerEvent> events;
        std::string keys;  // the equivalent keys
    } cases[] = {
        {"click_moves_the_run_up_to_the_entry",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(40), colour_bar_y), left_release(entry_x(40), colour_bar_y)},
         arrow(right, 30)},
        {"click_moves_the_run_down_to_the_entry",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(5), colour_bar_y), left_release(entry_x(5), colour_bar_y)},
         arrow(left, 5)},
        {"click_near_the_end_stops_where_right_stops",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(249), colour_bar_y), left_release(entry_x(249), colour_bar_y)},
         arrow(right, 238)},
        {"drag_stretches_the_run_upward",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(40), colour_bar_y), pointer_move(entry_x(60), colour_bar_y, true),
          left_release(entry_x(60), colour_bar_y)},
         arrow(right, 30) + arrow(up, 18)},
        {"drag_stretches_the_run_downward",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(40), colour_bar_y), pointer_move(entry_x(30), 500, true), left_release(entry_x(30), 500)},
         arrow(right, 30) + arrow(left, 10) + arrow(up, 8)},
        {"dragging_back_shortens_it",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(40), colour_bar_y), pointer_move(entry_x(60), colour_bar_y, true),
          left_release(entry_x(45), colour_bar_y)},
         arrow(right, 30) + arrow(up, 18) + arrow(down, 15)},
        {"a_move_without_the_button_ends_the_drag",
         state(10, 12, 9, 8, 7),
         {left_press(entry_x(40), colour_bar_y), pointer_move(entry_x(60), colour_bar_y, false),
          left_release(entry_x(70), colour_bar_y)},
         arrow(right, 30)},
        {"click_on_the_red_bar_raises_red_to_its_value",
         state(10, 12),
         {left_press(value_x(100), red_y), left_release(value_x(100), red_y)},
         repeated("r", 100)},
        {"click_on_the_green_bar_lowers_green_to_its_value",
         state(10, 12, 0, 50),
         {left_press(value_x(20), green_y), left_release(value_x(20), green_y)},
         repeated("G", 30)},
        {"drag_along_the_blue_bar_keeps_to_it_off_the_bar",
         state(10, 12),
         {left_press(value_x(10), blue_y), pointer_move(value_x(300), 100, true), left_release(value_x(-9), 100)},
         repeated("b", 255) + repeated("B", 255)},
        {"clicks_off_the_bars_do_nothing",
         state(10, 12),
         {left_press(400, 100), left_release(400, 100), left_press(21, colour_bar_y), left_press(100, 428)},
         ""},
        {"right_click_closes_as_esc",
         state(10, 12),
         {left_press(entry_x(11), colour_bar_y), right_press(entry_x(40), colour_bar_y),
          left_press(entry_x(40), colour_bar_y)},
         arrow(right, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opening by_mouse = open_editor(c.start, "", c.events);
        const Opening by_keys = open_editor(c.start, c.keys, {});
        EXPECT_EQ(by_mouse.calls, by_keys.calls);
        // Two empty lists would compare equal, so a case with keys must also show calls, and the
        // case without keys must show none.
        EXPECT_EQ(by_keys.calls.empty(), c.keys.empty()) << "the keys must have done something";
        EXPECT_EQ(by_mouse.editor.run_first, by_keys.editor.run_first);
        EXPECT_EQ(by_mouse.editor.run_last, by_keys.editor.run_last);
        EXPECT_EQ(by_mouse.editor.cur_red, by_keys.editor.cur_red);
        EXPECT_EQ(by_mouse.editor.cur_green, by_keys.editor.cur_green);
        EXPECT_EQ(by_mouse.editor.cur_blue, by_keys.editor.cur_blue);
        // The mouse hint depends on pointer events having arrived, so it is expected even where
        // the clicks hit nothing, and must be absent when only keys were used.
        EXPECT_NE(by_mouse.help_row.find("Mouse: click or drag a bar"), std::string::npos) << by_mouse.help_row;
        EXPECT_EQ(by_keys.help_row.find("Mouse"), std::string::npos) << by_keys.help_row;
    }
}

}  // namespace
}  // namespace orv
