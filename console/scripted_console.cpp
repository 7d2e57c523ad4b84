/*
 * Feeds scripted key codes into a queue and records output twice, as a running transcript and as a
 * grid of cells. Codes are queued directly or held by triggers, whose conditions are tested at
 * each fetch. A wait that brings no codes drops the remaining triggers and ends the script.
 */
#include "console/scripted_console.h"

namespace orv {

ScriptedConsole::ScriptedConsole() {
    for (auto& line : screen_) line.fill(' ');
}

void ScriptedConsole::type(std::string_view codes) {
    for (char code : codes) queue_.push_back(static_cast<uint8_t>(code));
}

void ScriptedConsole::type_extended(uint8_t scan_code) {
    // The 0 must come first: it marks the code after it as a scan code.
    queue_.push_back(0);
    queue_.push_back(scan_code);
}

void ScriptedConsole::when(std::function<bool()> condition, std::string codes) {
    triggers_.push_back(Trigger{std::move(condition), std::move(codes)});
}

void ScriptedConsole::fire_triggers() {
    ++polls_;
    // A trigger fires once and is erased; i then stays, as the next trigger has moved into its
    // place.
    for (size_t i = 0; i < triggers_.size();) {
        if (triggers_[i].condition()) {
            type(triggers_[i].codes);
            triggers_.erase(triggers_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// The script's source is its pending triggers; codes typed up front are
// already in the queue.
bool ScriptedConsole::fetch_available() {
    fire_triggers();
    // Tells whether triggers remain, not whether codes arrived: firing the last one queues its
    // codes and still returns false.
    return !triggers_.empty();
}

bool ScriptedConsole::fetch_wait(int) {
    // Success is measured by queue growth, so a trigger that fires with empty codes does not
    // count.
    size_t before = queue_.size();
    fire_triggers();
    if (queue_.size() > before) return true;
    // Nothing changes while the program waits, so a pending trigger can
    // never fire now: the script is over.
    triggers_.clear();
    return false;
}

void ScriptedConsole::clear_screen() {
    for (auto& line : screen_) line.fill(' ');
    column_ = row_ = 1;
    // The form feed marks the clear in the transcript, which keeps the text printed before it.
    transcript_ += '\f';
    ++clears_;
}

void ScriptedConsole::put_cursor(int column, int row) {
    column_ = column;
    row_ = row;
}

void ScriptedConsole::print(std::string_view text) {
    transcript_.append(text);
    for (char c : text) {
        if (c == '\n') {
            column_ = 1;
            ++row_;
            continue;
        }
        if (column_ > console_columns) {
            column_ = 1;
            ++row_;
        }
        // Text off the grid is not stored, but the cursor still advances and the transcript has
        // it.
        if (row_ >= 1 && row_ <= console_rows && column_ >= 1)
            screen_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(column_ - 1)] = c;
        ++column_;
    }
}

std::string ScriptedConsole::row_text(int row) const {
    if (row < 1 || row > console_rows) return {};
    const auto& line = screen_[static_cast<size_t>(row - 1)];
    std::string text(line.begin(), line.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Blanks are kept, unlike in row_text, and the row's end cuts the text: column 79 with length 5
// gives two characters.
std::string ScriptedConsole::text_at(int column, int row, size_t length) const {
    if (row < 1 || row > console_rows || column < 1 || column > console_columns) return {};
    const auto& line = screen_[static_cast<size_t>(row - 1)];
    size_t start = static_cast<size_t>(column - 1);
    return std::string(line.begin() + static_cast<std::ptrdiff_t>(start),
                       line.begin() + static_cast<std::ptrdiff_t>(std::min(start + length, line.size())));
}

}  // namespace orv
