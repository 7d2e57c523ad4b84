// TerminalConsole: the console when standard input is a terminal.
//
// Contract
// - The constructor saves the terminal's settings and puts it in raw mode:
//   no line editing, no echo, no flow control, Enter arrives as 13; Ctrl-C
//   still raises SIGINT and output is still post-processed (a line end is
//   "\r\n"). Keys typed ahead survive the switch. Input is never made
//   non-blocking; waits use poll().
// - Keys are decoded by KeyDecoder: arrows, function keys and the editing
//   keys arrive as 0 followed by the PC scan code, a lone Esc as 27 once no
//   further byte follows within KeyDecoder::escape_timeout.
// - Line input (read_word, read_real, read_integer, read_answer) echoes
//   what is typed at the cursor; Backspace erases, Tab is a blank (shown as
//   one), Enter ends the line without moving the cursor. Esc and the other
//   control keys end the line too and stay waiting as keys, as on a pipe:
//   "1" and Esc read 1 and leave the Esc, and Esc on an empty line is a key
//   pressed at the prompt (ReadStatus::key). Ctrl-D on an empty line ends
//   the input for good (the keyboard has ended; nothing typed after it is
//   read); on a line with text it is ignored. Extended keys (arrows,
//   function keys) are ignored. Codes typed before the prompt count as the
//   start of the line.
// - restore_terminal() and the destructor give back the saved settings,
//   leave the cursor visible and put it at the start of a line below the
//   text written so far. The console may be used again afterwards: the next
//   read takes raw mode again.
// - After Ctrl-Z and the shell's fg, and after the terminal was resized
//   (SIGWINCH), the screen is painted again as it was (the console keeps a
//   model of it) at the next look for input: while the program polls or
//   waits for a key, or a prompt waits for its line. A terminal smaller
//   than 80 x 25 shows what fits; enlarged, the whole screen again.
// - The size note (show_size_note) is painted over the screen, not kept in
//   the model: each repaint shows it, worded for the size then, while the
//   terminal is too small, and leaves it out once it is big enough.
// - The terminal ends when it hangs up: the keyboard has then ended.
// - One TerminalConsole owns the terminal at a time; the free functions
//   below act on the one alive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/screen_model.h"

namespace orv {

class TerminalConsole : public BufferedConsole {
public:
    explicit TerminalConsole(int input_fd = 0, int output_fd = 1);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void clear_screen() override;
    void put_cursor(int column, int row) override;
    void print(std::string_view text) override;
    void restore_terminal() override;
    bool interactive() const override { return true; }
    bool screen_size(int& columns, int& rows) override;
    void show_size_note(int row) override;

    // The longest line accepted at a prompt (as long as a piped line, so a
    // deep view's centre of hundreds of digits can be typed); further
    // characters are refused. A line longer than the rest of its row
    // scrolls within the row: the row shows its end, after a '<'.
    static constexpr size_t max_line_length = 4096;

protected:
    bool fetch_available() override;
    bool fetch_wait(int max_milliseconds) override;
    bool fetch_line() override;
    bool front_edited() const override { return edited_codes_ > 0; }

private:
    void write_out(std::string_view text);
    void take_raw_mode();
    // What one code does to the line being edited.
    enum class LineEdit {
        more,          // the line goes on
        enter,         // Enter: the line is complete, with a line end
        key,           // a control key: the line is complete, the key waits after it
        end_of_input,  // Ctrl-D on an empty line
    };
    // Applies one code to the line being edited, adding any echo.
    LineEdit edit_line(std::string& line, uint8_t code, std::string& echo);
    // Shows the line being edited in its field from (column, row) to the
    // row's end: the echo as it is while the line fits, otherwise the field
    // painted again with the line's end. scrolled says whether it was.
    void show_line(const std::string& line, const std::string& echo, int column, int row, bool& scrolled);
    // Ends the input for good: flushes a pending Esc and marks the end.
    void input_ended();
    // Paints the screen again from the model, the cursor where it was, as
    // far as the terminal's size shows it, and the size note over it.
    void repaint();
    // Repaints when a resize or a continue after a stop asked for it.
    void repaint_if_wanted();
    // The note of show_size_note for the terminal's size now: nothing once
    // it is big enough.
    std::string size_note_paint();
    // Reads what the terminal sent and decodes it; false once it has ended.
    bool read_input();

    int input_fd_, output_fd_;
    KeyDecoder decoder_;
    bool skip_scan_code_ = false;  // a 0 seen in line input: its scan code follows
    ScreenModel screen_;           // what the terminal shows, for painting it again
    int size_note_row_ = 0;        // where the size note stands on this screen; 0: none
};

// For signal handlers and atexit: gives the saved settings back to the
// terminal of the console alive, with the cursor visible on a fresh line.
// Async-signal-safe: only write() and tcsetattr() on saved state.
void terminal_emergency_restore() noexcept;
// After SIGCONT: takes raw mode again if the console had it when stopped.
// Async-signal-safe as well.
void terminal_resume_raw() noexcept;

}  // namespace orv
