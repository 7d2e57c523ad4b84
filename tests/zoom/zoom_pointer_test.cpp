// The pointer on the zoom box: what each pointer event does to the box, and
// the loop driven by pointer events as a window delivers them, which must
// draw exactly what the equivalent keys draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_console.h"
#include "support/recording_board.h"
#include "zoom/zoom.h"

namespace orv {
namespace {

using test::left_press;
using test::left_release;
using test::pointer_move;
using test::right_press;
using test::wheel;

constexpr BoxState default_box{256, 192, 128, 96};

struct PointerCase {
    const char* name;
    BoxState start;
    PointerDrag drag;  // a drag under way before the first event
    std::vector<PointerEvent> events;
    BoxState expected;
    PointerOutcome last_outcome;
};

PointerEvent gone_at(int16_t x, int16_t y) {
    PointerEvent event = pointer_move(x, y);
    event.kind = PointerEvent::Kind::gone;
    event.on_picture = false;
    return event;
}

TEST(ZoomBoxPointer, ActsByTheTable) {
    const PointerDrag none;
    const std::vector<PointerCase> cases = {
        {"drag_moves_by_the_pointer",
         default_box,
         none,
         {left_press(300, 250), pointer_move(310, 245, true), pointer_move(305, 260, true), left_release(305, 260)},
         {261, 202, 128, 96},
         PointerOutcome::nothing},
        {"release_carries_the_last_movement",
         default_box,
         none,
         {left_press(0, 0), left_release(20, -5)},
         {276, 187, 128, 96},
         PointerOutcome::change},
        {"drag_goes_on_off_the_picture",
         default_box,
         none,
         {left_press(600, 400), pointer_move(700, 530, true)},
         {356, 322, 128, 96},
         PointerOutcome::change},
        {"drag_under_way_when_the_loop_starts",
         default_box,
         PointerDrag{true, 300, 250},
         {pointer_move(299, 251, true)},
         {255, 193, 128, 96},
         PointerOutcome::change},
        {"held_button_without_a_press_starts_the_drag_there",
         default_box,
         none,
         {pointer_move(100, 100, true), pointer_move(90, 95, true)},
         {246, 187, 128, 96},
         PointerOutcome::change},
        {"release_ends_the_drag",
         default_box,
         none,
         {left_press(300, 250), left_release(300, 250), pointer_move(350, 250)},
         default_box,
         PointerOutcome::nothing},
        {"moves_without_the_button_do_nothing",
         default_box,
         none,
         {pointer_move(500, 400), gone_at(639, 0)},
         default_box,
         PointerOutcome::nothing},
        // A notch sizes the box by about a quarter about the pixel under the
        // pointer, which keeps its place in the box (or beside it).
        {"wheel_away_shrinks_about_the_pointer",
         default_box,
         none,
         {wheel(true, 320, 240)},
         {272, 204, 96, 72},
         PointerOutcome::change},
        {"wheel_toward_grows_back",
         {272, 204, 96, 72},
         none,
         {wheel(false, 320, 240)},
         default_box,
         PointerOutcome::change},
        {"pointer_on_the_corner_keeps_the_corner",
         default_box,
         none,
         {wheel(true, 256, 192)},
         {256, 192, 96, 72},
         PointerOutcome::change},
        {"pointer_outside_the_box_draws_it_closer",
         default_box,
         none,
         {wheel(true, 0, 0)},
         {192, 144, 96, 72},
         PointerOutcome::change},
        {"eight_notches_reach_the_smallest_and_a_ninth_does_nothing",
         default_box,
         none,
         std::vector<PointerEvent>(9, wheel(true, 320, 240)),
         {313, 235, 13, 10},
         PointerOutcome::nothing},
        {"wheel_toward_stops_at_the_largest",
         {100, 100, 536, 402},
         none,
         {wheel(false, 100, 100)},
         {100, 100, 640, 480},
         PointerOutcome::change},
        {"wheel_toward_at_the_largest_box",
         {0, 0, 640, 480},
         none,
         {wheel(false, 1, 1)},
         {0, 0, 640, 480},
         PointerOutcome::nothing},
        {"wheel_away_at_the_smallest_box",
         {5, 5, 13, 10},
         none,
         {wheel(true, 1, 1)},
         {5, 5, 13, 10},
         PointerOutcome::nothing},
        {"double_click_commits_without_moving",
         default_box,
         none,
         {left_press(10, 10), left_release(10, 10), left_press(10, 10, 2)},
         default_box,
         PointerOutcome::commit},
        {"right_click_leaves", {1, 2, 13, 10}, none, {right_press(600, 400)}, {1, 2, 13, 10}, PointerOutcome::leave},
    };
    for (const PointerCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        BoxState box = test_case.start;
        PointerDrag drag = test_case.drag;
        PointerOutcome outcome = PointerOutcome::nothing;
        for (const PointerEvent& event : test_case.events) {
            BoxState changed = box;
            outcome = apply_box_pointer(changed, drag, event);
            if (outcome == PointerOutcome::change) {
                EXPECT_NE(changed, box) << "a change that changes nothing";
                box = changed;
            } else {
                EXPECT_EQ(changed, box) << "the box moved without a change";
            }
        }
        EXPECT_EQ(box, test_case.expected);
        EXPECT_EQ(outcome, test_case.last_outcome);
    }
}

TEST(ZoomBoxPointer, ClickCentresTheBoxOnThePixelKeepingItsSize) {
    BoxState box = default_box;
    centre_box_on(box, 100, 50);
    EXPECT_EQ(box, (BoxState{36, 2, 128, 96}));
    box = BoxState{0, 0, 13, 10};  // an odd width loses its half pixel, as the commit's centre does
    centre_box_on(box, 639, 479);
    EXPECT_EQ(box, (BoxState{633, 474, 13, 10}));
    EXPECT_EQ(box.x + box.width / 2, 639);
    EXPECT_EQ(box.y + box.height / 2, 479);
}

// A picture in which every pixel differs from its neighbours.
void paint_pattern(Board& board) {
    (void)board.set_videomode(graphics_mode, graphics_style);
    for (int16_t y = 0; y < screen_height; ++y)
        for (int16_t x = 0; x < screen_width; ++x) {
            board.board_set_color(static_cast<uint32_t>((x * 7 + y * 13) % 250));
            board.board_draw_point(x, y);
        }
}

class ZoomPointerLoopTest : public ::testing::Test {
protected:
    // The board calls of one zoom loop over the pattern, from a fresh board,
    // with the given keys typed and pointer events arriving at its first look.
    struct Outcome {
        std::vector<std::string> calls;
        std::vector<uint8_t> screen;
        BoxState box;
        int commits = 0;
    };
    static Outcome run_loop(const std::string& keys, const std::vector<PointerEvent>& events) {
        test::RecordingBoard board;
        paint_pattern(board);
        board.clear_calls();
        ScriptedConsole console;
        console.type(keys);
        if (!events.empty()) board.pointer_arrives(events);
        ZoomBox zoom;
        uint8_t last_key = 0;
        Outcome outcome;
        zoom_loop(board, console, zoom, last_key, [&] { ++outcome.commits; });
        outcome.calls = board.calls();
        outcome.screen = board.screen();
        outcome.box = zoom.box;
        EXPECT_EQ(board.pointer_events_left(), 0u);
        return outcome;
    }
};

// Every pointer change restores the old outline, saves the new one and draws
// it, call for call as the key that makes the same change.
TEST_F(ZoomPointerLoopTest, PointerChangesDrawWhatTheKeysDraw) {
    struct Equivalent {
        const char* name;
        std::string keys;
        std::vector<PointerEvent> events;
    };
    const std::vector<Equivalent> cases = {
        {"drag_right_by_ten_as_6",
         "6\x1b",
         {left_press(300, 250), pointer_move(310, 250, true), left_release(310, 250)}},
        {"drag_up_by_one_as_the_up_arrow",
         std::string("\0\x48\x1b", 3),
         {left_press(300, 250), pointer_move(300, 249, true), left_release(300, 249)}},
        {"right_click_as_esc", "\x1b", {right_press(300, 250)}},
    };
    for (const Equivalent& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        Outcome by_keys = run_loop(test_case.keys, {});
        // The pointer events come first; an Esc typed behind them ends the loop.
        Outcome by_pointer = run_loop(test_case.name == std::string("right_click_as_esc") ? "" : "\x1b",
                                      test_case.events);
        EXPECT_EQ(by_pointer.box, by_keys.box);
        EXPECT_EQ(by_pointer.calls, by_keys.calls);
        EXPECT_TRUE(by_pointer.screen == by_keys.screen);
    }
}

// A wheel notch is a change like any other: the old outline is restored,
// the new one saved and drawn, call for call as those steps make it.
TEST_F(ZoomPointerLoopTest, WheelNotchGoesThroughTheFourSteps) {
    for (const bool away : {true, false}) {
        SCOPED_TRACE(away ? "away" : "toward");
        Outcome by_pointer = run_loop("\x1b", {wheel(away, 300, 250)});
        test::RecordingBoard board;
        paint_pattern(board);
        board.clear_calls();
        ZoomBox zoom;
        save_box_edges(board, zoom);
        draw_box(board, zoom.box);
        restore_box_edges(board, zoom);
        zoom.box = away ? BoxState{267, 206, 96, 72} : BoxState{241, 173, 170, 128};
        save_box_edges(board, zoom);
        draw_box(board, zoom.box);
        restore_box_edges(board, zoom);  // the Esc
        EXPECT_EQ(by_pointer.box, zoom.box);
        EXPECT_EQ(by_pointer.calls, board.calls());
        EXPECT_TRUE(by_pointer.screen == board.screen());
    }
}

TEST_F(ZoomPointerLoopTest, RightClickAfterDragsAndTurnsLeavesThePictureAsItWas) {
    test::RecordingBoard board;
    paint_pattern(board);
    const std::vector<uint8_t> picture = board.screen();
    // Out past the corner and back, with the size changed on the way.
    board.pointer_arrives({left_press(320, 240), pointer_move(-100, -200, true), wheel(false, 0, 0),
                           pointer_move(900, 700, true), wheel(true, 0, 0), wheel(true, 0, 0), left_release(330, 250),
                           right_press(330, 250)});
    ScriptedConsole console;
    ZoomBox zoom;
    uint8_t last_key = 0;
    zoom_loop(board, console, zoom, last_key, [] { FAIL() << "no commit was asked for"; });
    EXPECT_EQ(zoom.box, (BoxState{-130, -130, 96, 72}));
    EXPECT_TRUE(board.screen() == picture);
    EXPECT_EQ(last_key, key_none) << "the pointer produces no key codes";
}

TEST_F(ZoomPointerLoopTest, DoubleClickCommitsTheBoxWhereItStands) {
    Outcome outcome = run_loop("", {wheel(true, 5, 5), left_press(5, 5), left_release(5, 5), left_press(5, 5, 2)});
    EXPECT_EQ(outcome.commits, 1);
    EXPECT_EQ(outcome.box, (BoxState{193, 145, 96, 72}));
    // No restore after a commit: the outline is still in the picture.
    EXPECT_EQ(outcome.calls.back(), "draw_line 193 217 193 145");
}

TEST_F(ZoomPointerLoopTest, HelpRowsShowTheKeysAndTheMouseOnlyWithAPointer) {
    for (bool pointer : {false, true}) {
        SCOPED_TRACE(pointer ? "with a pointer" : "without");
        test::RecordingBoard board;
        paint_pattern(board);
        if (pointer) board.pointer_arrives({});
        ScriptedConsole console;
        console.type("\x1b");
        ZoomBox zoom;
        uint8_t last_key = 0;
        zoom_loop(board, console, zoom, last_key, [] {});
        // Whole lines: each ends with its last word, not cut at the edge.
        EXPECT_TRUE(console.row_text(21).starts_with("Zoom box:"));
        EXPECT_TRUE(console.row_text(21).ends_with("Esc  leave"));
        EXPECT_TRUE(console.row_text(22).ends_with("sets its multiplier"));
        EXPECT_EQ(console.row_text(23),
                  pointer ? "Mouse: drag moves it, wheel zooms at the pointer, double click renders it" : "");
    }
}

}  // namespace
}  // namespace orv
