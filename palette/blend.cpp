// The range blend: the entries strictly between the two ends of the blend
// range show a linear ramp from the first end's Palette colour to the last
// end's; K writes the ramp into the Palette, Esc puts the range back.
#include <algorithm>

#include "app/run.h"
#include "palette/editor_internal.h"

namespace orv {

namespace {
constexpr int highest_entry = 250;
constexpr int lowest_blend_first = 2;  // Left stops here, not at 1

int intervals(const Run& run) { return run.blend_last - run.blend_first; }

uint8_t channel(const Rgb& colour, int index) {
    return index == 0 ? colour.red : index == 1 ? colour.green : colour.blue;
}

// The ramp's colour at position k (1 .. N - 1) from the first end's Palette
// colour and the kept steps and remainders.
Rgb ramp_colour(const Run& run, int position) {
    const Rgb& first = run.palette[static_cast<size_t>(run.blend_first)];
    uint8_t values[3];
    for (int index = 0; index < 3; ++index)
        values[index] = blend_value(channel(first, index),
                                    BlendDivision{run.blend_step[static_cast<size_t>(index)],
                                                  run.blend_remainder[static_cast<size_t>(index)]},
                                    position);
    return Rgb{values[0], values[1], values[2]};
}

void highlight_column(Run& run, int entry) {
    run.board.board_set_color(colour_white);
    const int16_t x = static_cast<int16_t>(run.panel_x + 5 + entry);
    run.board.board_draw_line(x, static_cast<int16_t>(run.panel_y + 5), x, static_cast<int16_t>(run.panel_y + 25));
}

// The entry that leaves the range gets its Palette colour and its own column back.
void release(Run& run, int entry) {
    restore_entry(run, entry);
    draw_column(run, entry);
}

void extend_blend(Run& run) {
    if (run.blend_last >= highest_entry) return;
    ++run.blend_last;
    highlight_column(run, run.blend_last);
    show_blend(run);
}

void shrink_blend(Run& run) {
    if (run.blend_first + 1 >= run.blend_last) return;
    release(run, run.blend_last);
    --run.blend_last;
    show_blend(run);
}

void shift_blend_left(Run& run) {
    if (run.blend_first <= lowest_blend_first) return;
    release(run, run.blend_last);
    --run.blend_last;
    --run.blend_first;
    highlight_column(run, run.blend_first);
    show_blend(run);
}

void shift_blend_right(Run& run) {
    if (run.blend_last >= highest_entry) return;
    release(run, run.blend_first);
    ++run.blend_last;
    ++run.blend_first;
    highlight_column(run, run.blend_last);
    show_blend(run);
}
}  // namespace

BlendDivision blend_division(uint8_t first_value, uint8_t last_value, int intervals) {
    const int difference = last_value - first_value;
    const int step = difference / intervals;  // truncated toward zero
    return BlendDivision{static_cast<int16_t>(step), static_cast<int16_t>(difference - step * intervals)};
}

uint8_t blend_value(uint8_t first_value, BlendDivision division, int position) {
    // For a falling channel the remainder is negative, so min() gives it in
    // full at every position: the whole remainder falls into the first step.
    const int value = first_value + division.step * position + std::min<int>(position, division.remainder);
    return static_cast<uint8_t>(value & 0xFF);
}

void show_blend(Run& run) {
    const int count = intervals(run);
    if (count <= 1) return;  // no interior entry; the kept steps stay as they were
    const Rgb& first = run.palette[static_cast<size_t>(run.blend_first)];
    const Rgb& last = run.palette[static_cast<size_t>(run.blend_last)];
    for (int index = 0; index < 3; ++index) {
        BlendDivision division = blend_division(channel(first, index), channel(last, index), count);
        run.blend_step[static_cast<size_t>(index)] = division.step;
        run.blend_remainder[static_cast<size_t>(index)] = division.remainder;
    }
    for (int position = 1; position < count; ++position)
        load_entry(run.board, run.blend_first + position, ramp_colour(run, position));
}

void commit_blend(Run& run) {
    const int count = intervals(run);
    for (int position = 1; position < count; ++position)
        run.palette[static_cast<size_t>(run.blend_first + position)] = ramp_colour(run, position);
}

void range_blend(Run& run) {
    // The run's painted colours leave the board and the colour bar.
    for (int entry = run.run_first; entry <= run.run_last; ++entry) release(run, entry);
    run.board.board_set_color(colour_white);
    run.board.board_fill_rect(static_cast<int16_t>(intervals(run) + 1), 21,
                              static_cast<int16_t>(run.panel_x + 5 + run.blend_first),
                              static_cast<int16_t>(run.panel_y + 5));
    show_blend(run);
    for (;;) {
        uint8_t code = key_none, extended_code = key_none;
        if (read_editor_key(run, code, extended_code) == KeyRead::leave) break;
        if (code == key_extended) {
            switch (extended_code) {
                case scan_code::up: extend_blend(run); break;
                case scan_code::down: shrink_blend(run); break;
                case scan_code::left: shift_blend_left(run); break;
                case scan_code::right: shift_blend_right(run); break;
                default: break;
            }
            continue;
        }
        if (code == 'K' || code == 'k') commit_blend(run);
        if (code == key_escape) break;
    }
    // An uncommitted ramp leaves the picture; the run takes the current colour again.
    for (int entry = run.blend_first; entry <= run.blend_last; ++entry) release(run, entry);
    paint_run(run);
}

}  // namespace orv
