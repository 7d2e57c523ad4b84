// The colour keys of the palette editor: r g b raise and R G B lower one
// component of the current colour; after each key the preview entry and
// the whole run show the current colour on the board. K commits it to the
// Palette entries of the run.
#include "app/run.h"
#include "palette/editor_internal.h"

namespace orv {

namespace {
constexpr uint8_t component_limit = 255;

// The column of value v over the bar's eleven rows.
void bar_column(Run& run, Component component, int16_t value) {
    const ValueBar& bar = value_bars[static_cast<int>(component)];
    const int16_t x = static_cast<int16_t>(run.panel_x + value_bar_left + value);
    const int16_t top = static_cast<int16_t>(run.panel_y + bar.top);
    run.board.board_draw_line(x, top, x, static_cast<int16_t>(top + value_bar_height - 1));
}

// The preview entry shows the current colour; the table's entry 255 is
// left alone (see editor_internal.h).
void load_preview(Run& run) { paint_entry(run, colour_preview); }
}  // namespace

int16_t& component_value(Run& run, Component component) {
    switch (component) {
        case Component::red: return run.cur_red;
        case Component::green: return run.cur_green;
        default: return run.cur_blue;
    }
}

void raise_component(Run& run, Component component) {
    int16_t& value = component_value(run, component);
    if (value < component_limit) {
        ++value;
        run.board.board_set_color(value_bars[static_cast<int>(component)].colour);
        bar_column(run, component, value);
    }
    // At the limit the value stays, but the run still takes the colour.
    load_preview(run);
    paint_run(run);
}

void lower_component(Run& run, Component component) {
    int16_t& value = component_value(run, component);
    if (value > 0) {
        run.board.board_set_color(0);
        bar_column(run, component, value);
        --value;
    }
    load_preview(run);
    paint_run(run);
}

void commit_run(Run& run) {
    const Rgb colour{static_cast<uint8_t>(run.cur_red), static_cast<uint8_t>(run.cur_green),
                     static_cast<uint8_t>(run.cur_blue)};
    for (int entry = run.run_first; entry <= run.run_last; ++entry) run.palette[static_cast<size_t>(entry)] = colour;
}

void paint_run(Run& run) {
    for (int entry = run.run_first; entry <= run.run_last; ++entry) paint_entry(run, entry);
    // Columns run_first .. run_last - 1 show the preview entry; the last
    // column keeps its own entry, which now holds the current colour too.
    run.board.board_set_color(colour_preview);
    run.board.board_fill_rect(static_cast<int16_t>(run.run_last - run.run_first), 21,
                              static_cast<int16_t>(run.panel_x + 5 + run.run_first),
                              static_cast<int16_t>(run.panel_y + 5));
}

}  // namespace orv
