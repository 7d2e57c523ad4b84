/*
 * Writes a log line for each board call, then either answers with a failure the test asked for or
 * forwards the call to MemoryBoard. The queries on the log pick lines by their first word, so the
 * text format ties them to the overrides. Pointer events take a separate path: scripts wait with
 * their conditions, a delivery moves the due ones into a queue, and the program takes them from
 * there one at a time.
 */
#include "support/recording_board.h"

#include "console/console.h"

namespace orv::test {

namespace {
// The first word of a log line: the call's name.
std::string_view call_name(std::string_view line) { return line.substr(0, line.find(' ')); }
}  // namespace

int16_t RecordingBoard::set_videomode(int16_t mode, int16_t style) {
    // The style passes through uint16_t because a negative int16_t would widen with its sign:
    // -32767 must print as 0x8001, not 0xFFFF8001.
    log(text_format("set_videomode %d 0x%04X", mode, static_cast<unsigned>(static_cast<uint16_t>(style))));
    // Only this exact pair of mode and style is refused, and before MemoryBoard sees it, so its
    // mode stays as it was. Other modes still work while the failure is on.
    if (fail_graphics_mode_ && mode == graphics_mode && style == graphics_style) return 0;
    return MemoryBoard::set_videomode(mode, style);
}

int16_t RecordingBoard::install_primitives() {
    log("install_primitives");
    // The code is returned as the test gave it, and MemoryBoard is not told of the attempt.
    if (fail_install_primitives_) return install_primitives_code_;
    return MemoryBoard::install_primitives();
}

void RecordingBoard::board_get_config(BoardConfig& config) {
    log("get_config");
    MemoryBoard::board_get_config(config);
}

uint32_t RecordingBoard::board_is_implemented(uint16_t command) {
    log(text_format("is_implemented 0x%04X", static_cast<unsigned>(command)));
    // Line drawing alone is reported missing, in step with the failed installation; questions
    // about other commands still get MemoryBoard's answer.
    if (fail_install_primitives_ && command == command_draw_line) return 0;
    return MemoryBoard::board_is_implemented(command);
}

uint32_t RecordingBoard::board_alloc(uint32_t size) {
    log(text_format("alloc %u", size));
    if (fail_alloc_) return 0;
    return MemoryBoard::board_alloc(size);
}

void RecordingBoard::board_prepare_select() {
    log("prepare_select");
    MemoryBoard::board_prepare_select();
}

void RecordingBoard::board_select_dst(uint32_t address, int16_t pitch, int16_t width, int16_t height,
                                      int16_t pixel_size) {
    log(text_format("select_dst %u %d %d %d %d", address, pitch, width, height, pixel_size));
    MemoryBoard::board_select_dst(address, pitch, width, height, pixel_size);
}

void RecordingBoard::board_select_src(uint32_t address, int16_t pitch, int16_t width, int16_t height,
                                      int16_t pixel_size) {
    log(text_format("select_src %u %d %d %d %d", address, pitch, width, height, pixel_size));
    MemoryBoard::board_select_src(address, pitch, width, height, pixel_size);
}

void RecordingBoard::board_set_color(uint32_t colour) {
    log(text_format("set_color %u", colour));
    MemoryBoard::board_set_color(colour);
}

void RecordingBoard::board_draw_point(int16_t x, int16_t y) {
    log(text_format("draw_point %d %d", x, y));
    MemoryBoard::board_draw_point(x, y);
}

void RecordingBoard::board_draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    log(text_format("draw_line %d %d %d %d", x1, y1, x2, y2));
    MemoryBoard::board_draw_line(x1, y1, x2, y2);
}

// Size comes before position here and in the two calls below, whereas draw_line takes two
// positions. The parameters are all int16_t, so a swapped pair would compile and show only in the
// log or on the screen.
void RecordingBoard::board_fill_rect(int16_t width, int16_t height, int16_t x, int16_t y) {
    log(text_format("fill_rect %d %d %d %d", width, height, x, y));
    MemoryBoard::board_fill_rect(width, height, x, y);
}

void RecordingBoard::board_frame_rect(int16_t width, int16_t height, int16_t x, int16_t y) {
    log(text_format("frame_rect %d %d %d %d", width, height, x, y));
    MemoryBoard::board_frame_rect(width, height, x, y);
}

void RecordingBoard::board_copy_rect(int16_t width, int16_t height, int16_t x_source, int16_t y_source,
                                     int16_t x_destination, int16_t y_destination) {
    log(text_format("copy_rect %d %d %d %d %d %d", width, height, x_source, y_source, x_destination, y_destination));
    MemoryBoard::board_copy_rect(width, height, x_source, y_source, x_destination, y_destination);
}

uint32_t RecordingBoard::board_get_pixel(int16_t x, int16_t y) {
    log(text_format("get_pixel %d %d", x, y));
    return MemoryBoard::board_get_pixel(x, y);
}

uint32_t RecordingBoard::board_set_palette_entry(uint32_t index, uint8_t red, uint8_t green, uint8_t blue,
                                                 uint8_t intensity) {
    log(text_format("set_palette_entry %u %u %u %u %u", index, static_cast<unsigned>(red), static_cast<unsigned>(green),
                    static_cast<unsigned>(blue), static_cast<unsigned>(intensity)));
    return MemoryBoard::board_set_palette_entry(index, red, green, blue, intensity);
}

// The whole first word must match: "draw_line" counts "draw_line 1 2 3 4", but "draw" does not.
size_t RecordingBoard::count(std::string_view name) const {
    size_t total = 0;
    for (const std::string& line : calls_)
        if (call_name(line) == name) ++total;
    return total;
}

std::vector<std::string> RecordingBoard::calls_named(std::string_view name) const {
    std::vector<std::string> lines;
    for (const std::string& line : calls_)
        if (call_name(line) == name) lines.push_back(line);
    return lines;
}

std::string RecordingBoard::log_text() const {
    std::string text;
    for (const std::string& line : calls_) {
        text += line;
        text += '\n';
    }
    return text;
}

// Moves the events of each script whose condition holds now to the back of the queue and drops the
// script, so it arrives once. The queue is in order of arrival, not of scripting: a later script
// whose condition holds first overtakes an earlier one. Scripts due in the same delivery keep
// their scripted order.
void RecordingBoard::deliver_pointer_events() {
    for (size_t i = 0; i < pointer_scripts_.size();) {
        if (pointer_scripts_[i].condition()) {
            arrived_.insert(arrived_.end(), pointer_scripts_[i].events.begin(), pointer_scripts_[i].events.end());
            // Erasing slides the next script into position i, so i advances only when nothing was
            // erased; otherwise that script would be skipped.
            pointer_scripts_.erase(pointer_scripts_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool RecordingBoard::take_pointer_event(PointerEvent& event) {
    // Delivering first lets a program that polls without pumping still receive events whose
    // condition has just come true.
    deliver_pointer_events();
    // The caller's event is left untouched when there is none.
    if (arrived_.empty()) return false;
    event = arrived_.front();
    arrived_.pop_front();
    return true;
}

void RecordingBoard::pointer_arrives(std::vector<PointerEvent> events) {
    // The events go through a script rather than straight into the queue, so
    // forget_pointer_events() called before the next delivery does not drop them.
    pointer_arrives_when([] { return true; }, std::move(events));
}

void RecordingBoard::pointer_arrives_when(std::function<bool()> condition, std::vector<PointerEvent> events) {
    // Set at scripting time, so the program sees a pointer before the first event arrives; taking
    // or forgetting events does not clear it.
    pointer_ = true;
    pointer_scripts_.push_back(PointerScript{std::move(condition), std::move(events)});
}

// With one event arrived and scripts of two and three waiting, the result is 6. Forgotten events
// no longer count.
size_t RecordingBoard::pointer_events_left() const {
    size_t left = arrived_.size();
    for (const PointerScript& script : pointer_scripts_) left += script.events.size();
    return left;
}

namespace {
PointerEvent pointer_event(PointerEvent::Kind kind, int16_t x, int16_t y, bool left_held) {
    PointerEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    // The bounds are half-open: x equal to screen_width is already off the picture, as is -1. The
    // coordinates are kept as given either way.
    event.on_picture = x >= 0 && x < screen_width && y >= 0 && y < screen_height;
    event.left_held = left_held;
    return event;
}
}  // namespace

PointerEvent pointer_move(int16_t x, int16_t y, bool left_held) {
    return pointer_event(PointerEvent::Kind::move, x, y, left_held);
}

PointerEvent left_press(int16_t x, int16_t y, uint8_t clicks) {
    // left_held describes the button after the event: true for a press, false for the release.
    PointerEvent event = pointer_event(PointerEvent::Kind::left_press, x, y, true);
    event.clicks = clicks;
    return event;
}

PointerEvent left_release(int16_t x, int16_t y) { return pointer_event(PointerEvent::Kind::left_release, x, y, false); }

PointerEvent right_press(int16_t x, int16_t y) { return pointer_event(PointerEvent::Kind::right_press, x, y, false); }

PointerEvent wheel(bool away, int16_t x, int16_t y) {
    return pointer_event(away ? PointerEvent::Kind::wheel_away : PointerEvent::Kind::wheel_toward, x, y, false);
}

}  // namespace orv::test
