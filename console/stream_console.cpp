#include "console/stream_console.h"

#include "console/ansi.h"
#include "console/interrupts.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orv {

StreamConsole::StreamConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd), ansi_(isatty(output_fd) == 1) {}

void StreamConsole::write_out(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(output_fd_, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to show it; the program goes on
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void StreamConsole::clear_screen() {
    if (ansi_) {
        write_out(ansi_clear_screen);
    } else if (line_started_) {
        write_out("\n");
        line_started_ = false;
    }
}

void StreamConsole::put_cursor(int column, int row) {
    if (ansi_) {
        write_out(ansi_cursor(column, row));
    } else if (line_started_) {
        write_out("\n");
        line_started_ = false;
    }
}

void StreamConsole::print(std::string_view text) {
    if (text.empty()) return;
    write_out(text);
    line_started_ = text.back() != '\n';
}

bool StreamConsole::fetch_wait(int max_milliseconds) {
    for (;;) {
        // The wake-up descriptor turns readable once a stopping signal arrives,
        // so a signal between the caller's check and this wait is not slept through.
        pollfd descriptors[2] = {{input_fd_, POLLIN, 0}, {interrupt_wakeup_descriptor(), POLLIN, 0}};
        int ready = ::poll(descriptors, descriptors[1].fd >= 0 ? 2 : 1, max_milliseconds);
        if (ready < 0) {
            if (errno == EINTR) return true;  // a signal: let the caller look again
            return false;
        }
        if (ready == 0) return true;                   // nothing yet, but more may come
        if (descriptors[0].revents == 0) return true;  // woken by a signal
        uint8_t bytes[4096];
        ssize_t count = ::read(input_fd_, bytes, sizeof bytes);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) return true;
            return false;
        }
        if (count == 0) return false;
        queue_.insert(queue_.end(), bytes, bytes + count);
        return true;
    }
}

bool StreamConsole::fetch_available() { return fetch_wait(0); }

}  // namespace orv
