// The palette editor's key loop: the keys of the editor, the mouse (see
// editor_pointer.cpp), and the two ways of replacing every colour at once,
// a palette file named at a prompt and the built-in palettes.
#include <string>
#include <vector>

#include "palette/builtin_palettes.h"
#include "palette/editor_actions.h"

namespace orv {

namespace {
// The editor's prompt and messages use the two rows under the help rows.
constexpr int message_first_row = console_rows - 1;
constexpr int message_rows = 2;

class EditorSession {
public:
    EditorSession(Board& board, Console& console, EditorState& editor, Palette& palette)
        : board_(board), console_(console), editor_(editor), palette_(palette) {}

    void run();

private:
    bool take_pointer_events();
    bool apply_key(uint8_t code, uint8_t extended_code);
    void apply_arrow(uint8_t extended_code);
    void take_over();
    void open_palette_file();
    void step_builtin_palette(int by);
    void show_message(const std::string& message);

    Board& board_;
    Console& console_;
    EditorState& editor_;
    Palette& palette_;
    EditorDrag drag_;
    bool message_shown_ = false;
};

void EditorSession::run() {
    take_over();
    for (;;) {
        if (!take_pointer_events()) break;
        uint8_t code = key_none, extended_code = key_none;
        const Poll poll = poll_key(console_, code);
        if (poll == Poll::idle) {
            // Nothing yet: sleep until a key may be waiting or the window
            // has been pumped again (which brings the pointer's events).
            console_.wait_for_key(idle_wait_milliseconds);
            continue;
        }
        if (poll == Poll::ended) break;
        if (code == key_extended && !wait_for_code(console_, extended_code)) break;
        if (!apply_key(code, extended_code)) break;
    }
    if (message_shown_) show_message("");
}

// The editor's keys and mouse, on the help rows; clicks made before are
// not for the editor.
void EditorSession::take_over() {
    board_.forget_pointer_events();
    drag_ = EditorDrag{};
    show_help_lines(console_, {"Palette editor:  Up Down  end of the run  Left Right  move the run  Esc  close",
                               "r g b  raise red, green, blue  R G B  lower them  k  commit  s  blend a range",
                               board_.has_pointer()
                                   ? "o  file   n N  built-ins   Mouse: click or drag a bar to do what its keys do"
                                   : "o  open a palette file    n N  next, previous built-in palette"});
}

// False when the pointer closes the editor.
bool EditorSession::take_pointer_events() {
    PointerEvent event;
    while (board_.take_pointer_event(event))
        if (apply_editor_pointer(board_, editor_, palette_, drag_, event) == EditorPointer::leave) return false;
    return true;
}

// False on Esc.
bool EditorSession::apply_key(uint8_t code, uint8_t extended_code) {
    if (code == key_extended) {
        apply_arrow(extended_code);
        return true;
    }
    switch (code) {
    case 'r': raise_component(board_, editor_, Component::red); break;
    case 'g': raise_component(board_, editor_, Component::green); break;
    case 'b': raise_component(board_, editor_, Component::blue); break;
    case 'R': lower_component(board_, editor_, Component::red); break;
    case 'G': lower_component(board_, editor_, Component::green); break;
    case 'B': lower_component(board_, editor_, Component::blue); break;
    case 'K':
    case 'k': commit_run(editor_, palette_); break;
    case 'S':
    case 's':
        range_blend(board_, console_, editor_, palette_);
        take_over();
        break;
    case 'O':
    case 'o':
        open_palette_file();
        take_over();
        break;
    case 'n': step_builtin_palette(1); break;
    case 'N': step_builtin_palette(-1); break;
    case key_escape: return false;
    default: break;
    }
    return true;
}

void EditorSession::apply_arrow(uint8_t extended_code) {
    switch (extended_code) {
    case scan_code::up: extend_run(board_, editor_); break;
    case scan_code::down: shrink_run(board_, editor_, palette_); break;
    case scan_code::left: shift_run_left(board_, editor_, palette_); break;
    case scan_code::right: shift_run_right(board_, editor_, palette_); break;
    default: break;
    }
}

void EditorSession::open_palette_file() {
    show_help_lines(console_, {"Palette file: type the path of a .gpl or .map file and Enter (Enter alone: none)",
                               "A GIMP palette or lines of red green blue; its colours fill entries 1 to 250", ""});
    show_message("");
    console_.print_at(1, message_first_row, "Palette file: ");
    message_shown_ = true;
    std::string answer;
    ReadStatus status = console_.read_answer(answer);
    // Esc (or another key) instead of a name answers the prompt: no file.
    if (status == ReadStatus::key) (void)take_waiting_key(console_);
    if (status != ReadStatus::ok || answer.empty()) {
        show_message("");
        return;
    }
    console_.drop_line();  // the rest of the line is no key for the editor
    const ImportedColours imported = read_palette_colours(answer);
    if (!imported.ok()) {
        show_message("Palette not loaded: " + imported.problem);
        return;
    }
    load_editor_colours(board_, editor_, palette_, fit_colours(imported.colours));
    const size_t count = imported.colours.size();
    const char* how = count < editable_entries ? "spread over" : count == editable_entries ? "in" : "sampled for";
    show_message(text_format("%s: %zu colour%s %s entries 1 to 250.", answer.c_str(), count, count == 1 ? "" : "s",
                             how));
}

void EditorSession::step_builtin_palette(int by) {
    const int count = static_cast<int>(builtin_palette_count());
    const int index = ((editor_.builtin_palette + by) % count + count) % count;
    editor_.builtin_palette = static_cast<int16_t>(index);
    load_editor_colours(board_, editor_, palette_, builtin_palette_colours(static_cast<size_t>(index)));
    show_message(text_format("Built-in palette: %.*s (n next, N previous)",
                             static_cast<int>(builtin_palette_name(static_cast<size_t>(index)).size()),
                             builtin_palette_name(static_cast<size_t>(index)).data()));
}

// The message on the rows under the help rows, wrapped; empty clears them.
void EditorSession::show_message(const std::string& message) {
    message_shown_ = !message.empty();
    if (!console_.is_screen()) {
        // Output to a pipe or a file: the message as a line of its own.
        if (!message.empty()) console_.print_at(1, message_first_row, message);
        return;
    }
    std::vector<std::string> lines = wrap_text(message);
    if (lines.size() > message_rows) lines.resize(message_rows);
    for (int row = 0; row < message_rows; ++row) {
        std::string line = static_cast<size_t>(row) < lines.size() ? lines[static_cast<size_t>(row)] : std::string();
        line.resize(message_width, ' ');
        console_.print_at(1, message_first_row + row, line);
    }
    console_.put_cursor(1, message_first_row);
}
}  // namespace

void editor_loop(Board& board, Console& console, EditorState& editor, Palette& palette) {
    EditorSession(board, console, editor, palette).run();
}

void load_editor_colours(Board& board, const EditorState& editor, Palette& palette, const EditableColours& colours) {
    set_editable_colours(palette, colours);
    for (int entry = first_editable_entry; entry < first_editable_entry + editable_entries; ++entry)
        load_entry(board, entry, palette[static_cast<size_t>(entry)]);
    for (int entry = editor.run_first; entry <= editor.run_last; ++entry) draw_column(board, editor, entry);
    board.pump();
}

}  // namespace orv
