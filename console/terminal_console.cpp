#include "console/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "console/ansi.h"
#include "console/interrupts.h"

namespace orv {

namespace {

// While a key source is active, waits are cut into slices so that it is pumped.
constexpr int pump_slice_milliseconds = 10;

// What the signal handlers need, kept where they can reach it without locks:
// plain values written by the console and read by restore and resume.
struct TerminalState {
    volatile sig_atomic_t owned = 0;          // a console holds the terminal
    volatile sig_atomic_t have_settings = 0;  // tcgetattr worked: saved and raw are valid
    volatile sig_atomic_t raw_wanted = 0;     // the console is in raw mode (or was, before a stop)
    volatile sig_atomic_t output_since_restore = 0;
    volatile sig_atomic_t bottom_row = 0;      // lowest row written since the last clear; 0: never positioned
    volatile sig_atomic_t current_row = 0;     // row of the cursor; 0: not known
    volatile sig_atomic_t mid_line = 0;        // the last text written did not end a line
    volatile sig_atomic_t repaint_wanted = 0;  // continued after a stop, or resized: paint the screen again
    int input_fd = -1;
    int output_fd = -1;
    termios saved{};
    termios raw{};
};
TerminalState terminal;
const TerminalConsole* terminal_owner = nullptr;
// A self-pipe that turns readable when the terminal was resized (SIGWINCH),
// so that a wait cannot sleep through a resize that comes just before it.
int resize_pipe[2] = {-1, -1};

extern "C" void on_resize(int) {
    if (terminal.owned == 0 || terminal.raw_wanted == 0) return;
    int saved_errno = errno;
    terminal.repaint_wanted = 1;
    if (resize_pipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = ::write(resize_pipe[1], &byte, 1);  // a full pipe already wakes the wait
        (void)ignored;
    }
    errno = saved_errno;
}

// Once per process, before the first console takes the terminal.
void install_resize_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (::pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) resize_pipe[0] = resize_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a resize is no reason for a write elsewhere to fail
    // sigaction fails only for a signal that cannot be caught; SIGWINCH can.
    (void)sigaction(SIGWINCH, &action, nullptr);
}

void drain_resize_pipe() {
    char bytes[64];
    if (resize_pipe[0] >= 0)
        while (::read(resize_pipe[0], bytes, sizeof bytes) > 0) {
        }
}

// The text of a row as far as a terminal of the given width shows it: at
// most columns characters (a UTF-8 character is one, whatever its bytes).
std::string clip_to_columns(const std::string& text, int columns) {
    int characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) continue;
        if (++characters > columns) return text.substr(0, at);
    }
    return text;
}

void write_all(int fd, const char* data, size_t size) noexcept {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to show it; the program goes on
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void set_attributes(const termios& settings) noexcept {
    while (::tcsetattr(terminal.input_fd, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

// Shows the cursor and moves it to the start of a line below everything
// written, so that whatever follows (a shell prompt) overwrites nothing.
void restore_output() noexcept {
    if (terminal.output_since_restore == 0) return;
    char buffer[48] = "\x1b[?25h";
    size_t length = 6;
    int bottom = terminal.bottom_row;
    if (bottom > 0) {
        char digits[12];
        int count = 0;
        for (; bottom > 0 && count < 11; bottom /= 10) digits[count++] = static_cast<char>('0' + bottom % 10);
        buffer[length++] = '\x1b';
        buffer[length++] = '[';
        while (count > 0) buffer[length++] = digits[--count];
        // At column 1 already: a line end moves down, or scrolls at the bottom.
        for (char character : {';', '1', 'H', '\n'}) buffer[length++] = character;
    } else if (terminal.mid_line != 0) {
        buffer[length++] = '\r';
        buffer[length++] = '\n';
    }
    write_all(terminal.output_fd, buffer, length);
    terminal.output_since_restore = 0;
    terminal.bottom_row = 0;
    terminal.current_row = 0;
    terminal.mid_line = 0;
}

}  // namespace

void terminal_emergency_restore() noexcept {
    if (terminal.owned == 0) return;
    int saved_errno = errno;
    restore_output();
    if (terminal.have_settings != 0) set_attributes(terminal.saved);
    errno = saved_errno;
}

void terminal_resume_raw() noexcept {
    if (terminal.owned == 0 || terminal.have_settings == 0 || terminal.raw_wanted == 0) return;
    int saved_errno = errno;
    set_attributes(terminal.raw);
    terminal.repaint_wanted = 1;
    errno = saved_errno;
}

TerminalConsole::TerminalConsole(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    terminal.owned = 0;
    terminal.input_fd = input_fd;
    terminal.output_fd = output_fd;
    terminal.raw_wanted = 0;
    terminal.output_since_restore = 0;
    terminal.bottom_row = 0;
    terminal.current_row = 0;
    terminal.mid_line = 0;
    termios settings{};
    if (::tcgetattr(input_fd, &settings) == 0) {
        terminal.saved = settings;
        termios raw = settings;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_lflag |= ISIG;  // Ctrl-C stays a signal
        // No flow control, and Enter arrives as the 13 it is; INLCR and
        // IGNCR would turn it into 10 or swallow it.
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
        raw.c_oflag |= OPOST;  // "\n" still ends a line on the screen
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal.raw = raw;
        terminal.have_settings = 1;
    } else {
        terminal.have_settings = 0;
    }
    install_resize_handler();
    terminal_owner = this;
    terminal.owned = 1;
    take_raw_mode();
}

TerminalConsole::~TerminalConsole() {
    if (terminal_owner != this) return;
    restore_terminal();
    terminal.owned = 0;
    terminal_owner = nullptr;
}

void TerminalConsole::take_raw_mode() {
    if (terminal_owner != this || terminal.raw_wanted != 0) return;
    terminal.raw_wanted = 1;
    if (terminal.have_settings != 0) set_attributes(terminal.raw);
}

void TerminalConsole::restore_terminal() {
    if (terminal_owner != this) return;
    restore_output();
    if (terminal.have_settings != 0 && terminal.raw_wanted != 0) set_attributes(terminal.saved);
    terminal.raw_wanted = 0;
}

void TerminalConsole::write_out(std::string_view text) {
    if (text.empty()) return;
    write_all(output_fd_, text.data(), text.size());
    if (terminal_owner == this) terminal.output_since_restore = 1;
}

void TerminalConsole::clear_screen() {
    write_out(ansi_clear_screen);
    screen_.clear();
    size_note_row_ = 0;
    if (terminal_owner != this) return;
    terminal.current_row = 1;
    terminal.bottom_row = 1;
    terminal.mid_line = 0;
}

void TerminalConsole::put_cursor(int column, int row) {
    column = std::max(column, 1);
    row = std::max(row, 1);
    write_out(ansi_cursor(column, row));
    screen_.put_cursor(column, row);
    if (terminal_owner != this) return;
    terminal.current_row = row;
    terminal.bottom_row = std::max(static_cast<int>(terminal.bottom_row), row);
}

void TerminalConsole::print(std::string_view text) {
    if (text.empty()) return;
    write_out(text);
    screen_.print(text);
    if (terminal_owner != this) return;
    auto line_ends = std::count(text.begin(), text.end(), '\n');
    if (terminal.current_row > 0 && line_ends > 0) {
        int row = static_cast<int>(std::min<long>(terminal.current_row + line_ends, 10000));
        terminal.current_row = row;
        terminal.bottom_row = std::max(static_cast<int>(terminal.bottom_row), row);
    }
    terminal.mid_line = text.back() != '\n';
}

void TerminalConsole::input_ended() { decoder_.flush(queue_); }

// Only what fits is painted: on a terminal smaller than the screen, a row
// that ran on would wrap and a row below the last would land on the last.
void TerminalConsole::repaint() {
    int columns = ScreenModel::columns, rows = ScreenModel::rows;
    int terminal_columns = 0, terminal_rows = 0;
    if (screen_size(terminal_columns, terminal_rows)) {
        columns = std::min(columns, terminal_columns);
        rows = std::min(rows, terminal_rows);
    }
    std::string paint = "\x1b[2J";
    for (int row = 1; row <= rows; ++row) {
        std::string text = clip_to_columns(screen_.row_text(row), columns);
        if (text.empty()) continue;
        paint += ansi_cursor(1, row);
        paint += text;
    }
    paint += size_note_paint();
    paint += ansi_cursor(std::clamp(screen_.cursor_column(), 1, columns), std::clamp(screen_.cursor_row(), 1, rows));
    write_out(paint);
}

void TerminalConsole::repaint_if_wanted() {
    if (terminal_owner != this || terminal.repaint_wanted == 0) return;
    terminal.repaint_wanted = 0;
    repaint();
}

std::string TerminalConsole::size_note_paint() {
    int columns = 0, rows = 0;
    if (size_note_row_ == 0 || !screen_size(columns, rows) || (columns >= console_columns && rows >= console_rows))
        return {};
    std::string paint;
    int row = size_note_row_;
    // Wrapped within the terminal's width, its last column left free.
    for (const std::string& line : wrap_text(size_note_text(columns, rows), static_cast<size_t>(columns - 1))) {
        if (row > rows) break;
        paint += ansi_cursor(1, row++);
        paint += line;
    }
    return paint;
}

void TerminalConsole::show_size_note(int row) {
    size_note_row_ = std::clamp(row, 1, ScreenModel::rows);
    std::string paint = size_note_paint();
    if (paint.empty()) return;
    write_out(paint + ansi_cursor(screen_.cursor_column(), screen_.cursor_row()));
}

bool TerminalConsole::screen_size(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

bool TerminalConsole::fetch_wait(int max_milliseconds) {
    take_raw_mode();
    repaint_if_wanted();
    auto now = KeyDecoder::Clock::now();
    if (decoder_.expire(now, queue_)) return true;
    int timeout = max_milliseconds;
    if (decoder_.pending()) {
        // Wake up in time to tell a lone Esc from the start of a sequence.
        int left = static_cast<int>(decoder_.time_to_expiry(now).count());
        if (timeout < 0 || left < timeout) timeout = left;
    }
    // The wake-up descriptors turn readable once a stopping signal or a
    // resize arrives, so one between the caller's check and this wait is not
    // slept through (poll passes over a descriptor of -1).
    pollfd descriptors[3] = {{input_fd_, POLLIN, 0},
                             {interrupt_wakeup_descriptor(), POLLIN, 0},
                             {resize_pipe[0], POLLIN, 0}};
    int ready = ::poll(descriptors, 3, timeout);
    if (ready < 0) {
        if (errno != EINTR) {
            input_ended();
            return false;
        }
        ready = 0;  // a signal: let the caller look again
    }
    if (descriptors[2].revents != 0) drain_resize_pipe();
    repaint_if_wanted();
    if (ready == 0) {
        decoder_.expire(KeyDecoder::Clock::now(), queue_);
        return true;  // nothing yet, but more may come
    }
    if (descriptors[0].revents == 0) return true;  // woken by a signal or a resize
    return read_input();
}

bool TerminalConsole::read_input() {
    char bytes[4096];
    ssize_t count = ::read(input_fd_, bytes, sizeof bytes);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) return true;
        input_ended();  // EIO: the terminal hung up
        return false;
    }
    if (count == 0) {
        input_ended();
        return false;
    }
    decoder_.feed(std::string_view(bytes, static_cast<size_t>(count)), KeyDecoder::Clock::now(), queue_);
    return true;
}

bool TerminalConsole::fetch_available() { return fetch_wait(0); }

namespace {

// Erases the last character of a line: a UTF-8 character is its lead byte
// and up to three continuation bytes.
void erase_character(std::string& line, std::string& echo) {
    if (line.empty()) return;
    size_t erased = 0;
    while (!line.empty() && (static_cast<uint8_t>(line.back()) & 0xC0) == 0x80 && erased < 3) {
        line.pop_back();
        ++erased;
    }
    if (!line.empty() && (erased == 0 || static_cast<uint8_t>(line.back()) >= 0xC0)) line.pop_back();
    echo += "\b \b";
}

// Adds a printable byte to the line, as far as the line's limit allows.
void append_byte(std::string& line, uint8_t code, std::string& echo) {
    bool fits;
    if (code < 0x80) {
        fits = line.size() < TerminalConsole::max_line_length;
    } else if (code < 0xC0) {
        // A continuation byte belongs to the character before it, if any.
        fits = !line.empty() && static_cast<uint8_t>(line.back()) >= 0x80 &&
               line.size() < TerminalConsole::max_line_length;
    } else {
        fits = line.size() + 4 <= TerminalConsole::max_line_length;
    }
    if (!fits) return;
    line.push_back(static_cast<char>(code));
    echo.push_back(static_cast<char>(code));
}

}  // namespace

TerminalConsole::LineEdit TerminalConsole::edit_line(std::string& line, uint8_t code, std::string& echo) {
    if (skip_scan_code_) {
        skip_scan_code_ = false;
        return LineEdit::more;
    }
    switch (code) {
    case key_extended:  // an extended key: it and its scan code mean nothing here
        skip_scan_code_ = true;
        return LineEdit::more;
    case key_enter:
    case '\n': return LineEdit::enter;
    case key_backspace:
    case 127: erase_character(line, echo); return LineEdit::more;
    case key_tab: code = ' '; break;  // a blank like the others, shown as one
    case key_end_of_input: return line.empty() ? LineEdit::end_of_input : LineEdit::more;
    default:
        if (code < 0x20) return LineEdit::key;  // Esc and the other control keys
        break;
    }
    append_byte(line, code, echo);
    return LineEdit::more;
}

void TerminalConsole::show_line(const std::string& line, const std::string& echo, int column, int row, bool& scrolled) {
    // The last column stays free, so the cursor never moves on to the next row.
    const int room = console_columns - column;
    constexpr int least_room = 8;
    if (room < least_room || (!scrolled && static_cast<int>(line.size()) < room)) {
        print(echo);
        return;
    }
    scrolled = static_cast<int>(line.size()) >= room;
    std::string shown;
    if (scrolled) {
        size_t start = line.size() - static_cast<size_t>(room - 2);
        while (start < line.size() && (static_cast<uint8_t>(line[start]) & 0xC0) == 0x80) ++start;
        shown.push_back('<');
        shown.append(line, start, std::string::npos);
    } else {
        shown = line;
    }
    put_cursor(column, row);
    print(shown + std::string(static_cast<size_t>(room) - std::min(shown.size(), static_cast<size_t>(room)), ' '));
    put_cursor(column + static_cast<int>(shown.size()), row);
}

bool TerminalConsole::fetch_line() {
    if (edited_codes_ > 0) return true;  // a line edited before still waits
    const int field_column = screen_.cursor_column(), field_row = screen_.cursor_row();
    bool scrolled = false;
    std::string line;
    std::deque<uint8_t> typed;
    for (;;) {
        // Codes waiting from before the prompt are edited like typed ones.
        typed.insert(typed.end(), queue_.begin(), queue_.end());
        queue_.clear();
        std::string echo;
        LineEdit edit = LineEdit::more;
        while (!typed.empty() && edit == LineEdit::more) {
            edit = edit_line(line, typed.front(), echo);
            // A control key ends the line and stays waiting after it.
            if (edit != LineEdit::key) typed.pop_front();
        }
        show_line(line, echo, field_column, field_row, scrolled);
        if (edit == LineEdit::enter || edit == LineEdit::key) {
            // The line, its end, and the codes after it (for the next prompt or as keys).
            queue_.assign(line.begin(), line.end());
            if (edit == LineEdit::enter) queue_.push_back('\n');
            edited_codes_ = queue_.size() + (edit == LineEdit::key ? 1 : 0);
            queue_.insert(queue_.end(), typed.begin(), typed.end());
            return true;
        }
        if (edit == LineEdit::end_of_input) {
            // Ctrl-D on an empty line: nothing typed after it is read.
            ended_ = true;
            return false;
        }
        bool source_active = key_source_ != nullptr && key_source_->active();
        if ((ended_ && !source_active) || interrupt_signal() != 0) {
            queue_.assign(line.begin(), line.end());
            edited_codes_ = queue_.size();
            return !queue_.empty();
        }
        if (!ended_ && !fetch_wait(source_active ? pump_slice_milliseconds : -1)) ended_ = true;
        if (key_source_ != nullptr) key_source_->pump_keys(queue_);
    }
}

}  // namespace orv
