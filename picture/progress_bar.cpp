#include "picture/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace orv {

namespace {
constexpr auto redraw_interval = std::chrono::milliseconds(200);

std::string clock_text(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600)
        (void)std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else (void)std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

int terminal_columns(std::FILE* terminal) {
    struct winsize size {};
    if (ioctl(fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}
}  // namespace

std::string progress_line(int done, int total, double elapsed, int columns) {
    done = std::clamp(done, 0, std::max(total, 0));
    const int width = static_cast<int>(std::to_string(total).size());
    char rows[48], elapsed_text[32], left_text[32];
    (void)std::snprintf(rows, sizeof rows, " %*d/%d rows", width, done, total);
    (void)std::snprintf(elapsed_text, sizeof elapsed_text, "  %5s elapsed", clock_text(elapsed).c_str());
    const bool known = done == total || (done > 0 && elapsed >= 1.0);
    const std::string left = known ? clock_text(elapsed / std::max(done, 1) * (total - done)) : "--:--";
    (void)std::snprintf(left_text, sizeof left_text, "  %5s left", left.c_str());
    const std::string numbers = std::string(rows) + elapsed_text + left_text;

    // The bar is 30 cells wide when the numbers leave room for that and a
    // few characters more (the times grow), so it keeps its length while it
    // fills; narrower, down to 10 cells, on a narrow terminal. Without room
    // for a bar, the numbers alone, and on a terminal narrower still the
    // rows and then the time elapsed.
    const int limit = columns - 1;
    const int cells = std::min(limit - static_cast<int>(numbers.size()) - 2 - 4, 30);
    std::string line;
    if (cells >= 10) {
        const int full = total > 0 ? static_cast<int>(static_cast<long long>(cells) * done / total) : cells;
        line.push_back('[');
        line.append(static_cast<size_t>(full), '#');
        line.append(static_cast<size_t>(cells - full), '-');
        line.push_back(']');
        return line + numbers;
    }
    for (const std::string& shorter : {numbers, std::string(rows) + elapsed_text, std::string(rows)})
        if (static_cast<int>(shorter.size()) <= limit) return shorter;
    return std::string(rows).substr(0, static_cast<size_t>(std::max(limit, 0)));
}

ProgressBar::ProgressBar(std::FILE* terminal, int total) : terminal_(terminal), total_(total) {}

double ProgressBar::elapsed_seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void ProgressBar::update(int done) {
    if (terminal_ == nullptr) return;
    Clock::time_point now = Clock::now();
    if (drawn_ >= 0 && now - last_draw_ < redraw_interval && done < total_) return;
    last_draw_ = now;
    draw(done);
}

void ProgressBar::draw(int done) {
    std::string line = progress_line(done, total_, elapsed_seconds(), terminal_columns(terminal_));
    // Back to the start of the line, the new text, the rest of the old one
    // erased. A bar that cannot be drawn costs the picture nothing.
    (void)std::fprintf(terminal_, "\r%s\x1b[K", line.c_str());
    (void)std::fflush(terminal_);
    drawn_ = done;
}

void ProgressBar::clear() {
    if (terminal_ == nullptr || drawn_ < 0) return;
    (void)std::fputs("\r\x1b[K", terminal_);
    (void)std::fflush(terminal_);
    drawn_ = -1;
}

}  // namespace orv
