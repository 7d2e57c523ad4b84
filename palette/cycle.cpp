/*
 * Rotates a band of palette entries on the board over time until a key or a right click ends it.
 * The loop in Cycler::run() derives the offset from the clock, loads the board when that offset
 * has changed, then handles pointer events and one key, and waits only when no key was there. The
 * Palette stays untouched meanwhile; cycle_colours() afterwards either writes the shown rotation
 * into it or loads its colours back onto the board. Speed and direction live in the caller's
 * settings and so outlast the cycling, whichever way it ends.
 */
#include "palette/cycle.h"

#include <algorithm>
#include <chrono>

namespace orv {

namespace {
// The % operator keeps the sign of the dividend, so a backward offset needs the correction: with
// 249 entries, -1 becomes 248.
int wrapped(int64_t offset) {
    const int64_t rest = offset % cycle_entries;
    return static_cast<int>(rest < 0 ? rest + cycle_entries : rest);
}

class SteadyCycleClock final : public CycleClock {
public:
    int64_t now_milliseconds() override {
        using namespace std::chrono;
        // The steady clock never runs backward, so setting the system time cannot make the colours
        // jump.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void wait(Console& console, int milliseconds) override { console.wait_for_key(milliseconds); }
};

// One cycling, from its first key to its end. The offset at time t is
// base_ plus (or minus) the ticks since anchor_; every change of speed,
// direction or pause starts a new stretch from the offset reached.
class Cycler {
public:
    Cycler(Board& board, Console& console, const Palette& palette, CycleSettings& settings, CycleClock& clock)
        : board_(board), console_(console), palette_(palette), settings_(settings), clock_(clock) {
        anchor_ = clock_.now_milliseconds();
    }

    // Here keep and restore are only decisions; cycle_colours() carries them out.
    enum class Step { go_on, keep, restore };
    // Cycles until a step other than go_on; shown() is then what the board shows.
    Step run();
    int shown() const { return shown_; }

private:
    int speed() const { return cycle_speeds[static_cast<size_t>(settings_.speed_index)]; }
    // Multiplying before dividing keeps the precision: at 30 steps a second, 100 ms give 3 ticks.
    int64_t ticks_at(int64_t now) const { return (now - anchor_) * speed() / 1000; }
    int64_t offset_at(int64_t now) const {
        if (paused_) return base_;
        return base_ + (settings_.forward ? ticks_at(now) : -ticks_at(now));
    }
    // A new stretch from now, at the offset reached.
    void restart() {
        // Call this before changing the speed, direction or pause, because offset_at() must still
        // use the old values for the stretch that ends. The base is taken before the anchor moves,
        // or the elapsed ticks would be lost. An unfinished part of a tick is dropped.
        const int64_t now = clock_.now_milliseconds();
        base_ = offset_at(now);
        anchor_ = now;
    }
    void show_due();
    int milliseconds_to_next_tick();
    Step read_key(Poll& poll);
    Step take_pointer_events();
    Step on_key(uint8_t code, uint8_t extended_code);
    void change_speed(int by);
    void set_direction(bool forward);
    void toggle_pause();
    void show_help();

    Board& board_;
    Console& console_;
    const Palette& palette_;
    CycleSettings& settings_;
    CycleClock& clock_;
    int64_t anchor_ = 0, base_ = 0;
    bool paused_ = false;
    // Starting at 0 takes it that the board already shows the Palette's own colours, so nothing is
    // loaded before the first tick.
    int shown_ = 0;
};

Cycler::Step Cycler::run() {
    board_.forget_pointer_events();  // clicks made before are not for the cycling
    show_help();
    for (;;) {
        show_due();
        Poll poll = Poll::idle;
        Step step = take_pointer_events();
        if (step == Step::go_on) step = read_key(poll);
        if (step != Step::go_on) return step;
        if (poll == Poll::idle) clock_.wait(console_, milliseconds_to_next_tick());
    }
}

void Cycler::show_due() {
    // The offset comes from the time and not from a count of passes, so a late pass skips steps
    // instead of slowing the cycling down.
    const int offset = wrapped(offset_at(clock_.now_milliseconds()));
    if (offset == shown_) return;
    shown_ = offset;
    for (int entry = cycle_first_entry; entry <= cycle_last_entry; ++entry)
        load_entry(board_, entry, cycled_colour(palette_, entry, offset));
    board_.pump();
}

int Cycler::milliseconds_to_next_tick() {
    if (paused_) return idle_wait_milliseconds;
    const int64_t elapsed = clock_.now_milliseconds() - anchor_;
    // The time of the next tick is rounded up, since waking a millisecond early would find the old
    // offset. At 30 steps a second and 40 ms elapsed, tick 2 is next: 2000 / 30 rounds up to 67,
    // so the wait is 27 ms. The cap brings the loop back to the pointer events even at a slow
    // speed.
    const int64_t next = ((elapsed * speed() / 1000 + 1) * 1000 + speed() - 1) / speed();
    return static_cast<int>(std::clamp<int64_t>(next - elapsed, 1, idle_wait_milliseconds));
}

Cycler::Step Cycler::read_key(Poll& poll) {
    uint8_t code = key_none, extended_code = key_none;
    poll = poll_key(console_, code);
    if (poll == Poll::idle) return Step::go_on;
    // Nobody can press a key any more, or the run is asked to stop.
    if (poll == Poll::ended) return Step::restore;
    // An arrow key arrives as two codes; if the second never comes, the cycling ends as for Esc.
    if (code == key_extended && !wait_for_code(console_, extended_code)) return Step::restore;
    return on_key(code, extended_code);
}

Cycler::Step Cycler::take_pointer_events() {
    PointerEvent event;
    // Events are drained in order, so wheel turns made before a right press still change the
    // stored speed.
    while (board_.take_pointer_event(event)) {
        switch (event.kind) {
        case PointerEvent::Kind::wheel_away: change_speed(1); break;
        case PointerEvent::Kind::wheel_toward: change_speed(-1); break;
        case PointerEvent::Kind::right_press: return Step::restore;
        default: break;
        }
    }
    return Step::go_on;
}

Cycler::Step Cycler::on_key(uint8_t code, uint8_t extended_code) {
    if (code == key_extended) {
        if (extended_code == scan_code::right) set_direction(true);
        if (extended_code == scan_code::left) set_direction(false);
        return Step::go_on;
    }
    switch (code) {
    case '+':
    case '=': change_speed(1); break;
    case '-':
    case '_': change_speed(-1); break;
    case ' ': toggle_pause(); break;
    case key_enter:
    case '\n': return Step::keep;
    case key_escape: return Step::restore;
    default: break;
    }
    return Step::go_on;
}

void Cycler::change_speed(int by) {
    const int index = std::clamp(settings_.speed_index + by, 0, static_cast<int>(cycle_speeds.size()) - 1);
    // At either end of the speed table nothing restarts, which keeps the current part of a tick.
    if (index == settings_.speed_index) return;
    restart();
    settings_.speed_index = index;
    show_help();
}

void Cycler::set_direction(bool forward) {
    if (forward == settings_.forward) return;
    restart();
    settings_.forward = forward;
    show_help();
}

void Cycler::toggle_pause() {
    // On resuming, paused_ is still true here, so the base stays and only the anchor moves to now;
    // the paused time adds no ticks.
    restart();
    paused_ = !paused_;
    show_help();
}

void Cycler::show_help() {
    const bool pointer = board_.has_pointer();
    const std::string now = paused_ ? std::string("Now: paused; space goes on")
                                    : text_format("Now: %d steps a second, %s", speed(),
                                                  settings_.forward ? "forward" : "backward");
    show_help_lines(console_, {pointer ? "Colour cycling:  + - or wheel  speed   Left Right  direction   space  pause"
                                       : "Colour cycling:  + -  speed    Left Right  direction    space  pause",
                               pointer ? "Enter  stop and keep these colours    Esc or right click  stop, colours back"
                                       : "Enter  stop and keep these colours    Esc  stop and put the colours back",
                               now});
}
}  // namespace

CycleClock& steady_cycle_clock() {
    static SteadyCycleClock clock;
    return clock;
}

Rgb cycled_colour(const Palette& palette, int entry, int offset) {
    // With offset 1, entry 2 shows the colour of entry 1, and the first entry shows that of the
    // last. A growing offset thus moves colours toward higher entries.
    const int source = cycle_first_entry + wrapped(int64_t{entry} - cycle_first_entry - offset);
    return palette[static_cast<size_t>(source)];
}

bool cycle_colours(Board& board, Console& console, Palette& palette, CycleSettings& settings, CycleClock& clock) {
    Cycler cycler(board, console, palette, settings, clock);
    const Cycler::Step end = cycler.run();
    // The offset last shown is used, not one computed now, so that the colours kept are those on
    // the screen.
    const int offset = cycler.shown();
    // This also holds after whole turns, so even Enter then returns false: true means the Palette
    // was changed.
    if (offset == 0) return false;  // the board shows the Palette's own colours
    if (end == Cycler::Step::restore) {
        for (int entry = cycle_first_entry; entry <= cycle_last_entry; ++entry)
            load_entry(board, entry, palette[static_cast<size_t>(entry)]);
        board.pump();
        return false;
    }
    // The rotation needs a copy to read from, as the loop overwrites entries that later ones take
    // their colours from.
    const Palette before = palette;
    for (int entry = cycle_first_entry; entry <= cycle_last_entry; ++entry)
        palette[static_cast<size_t>(entry)] = cycled_colour(before, entry, offset);
    return true;
}

}  // namespace orv
