// The progress of a long render on one line of a terminal: a bar, the rows
// done of all, the time elapsed and an estimate of the time left, redrawn
// in place at most five times a second. Nothing at all is drawn when there
// is no terminal to draw on.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace orv {

// The line for `done` of `total` rows after `elapsed` seconds, at most
// `columns` - 1 characters wide (so that it never wraps). The estimate is
// the time per row so far times the rows left; "--:--" until a row is done
// and a second has passed, unless all are done.
std::string progress_line(int done, int total, double elapsed, int columns);

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // terminal: where to draw, or nullptr for nothing.
    ProgressBar(std::FILE* terminal, int total);
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Rows done so far; redraws when a fifth of a second has passed since
    // the last drawing (or nothing was drawn yet, or the last row is done).
    void update(int done);
    // Erases the line, so that what follows starts on a clean one.
    void clear();
    double elapsed_seconds() const;

private:
    void draw(int done);
    std::FILE* terminal_;
    int total_;
    int drawn_ = -1;  // rows shown in the line on the terminal; -1: none shown
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_draw_{};
};

}  // namespace orv
