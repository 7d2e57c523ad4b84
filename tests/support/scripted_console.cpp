#include "support/scripted_console.h"

namespace orv {

void ScriptedConsole::type(std::string_view codes) {
    for (char code : codes) queue_.push_back(static_cast<uint8_t>(code));
}

void ScriptedConsole::type_extended(uint8_t scan_code) {
    queue_.push_back(0);
    queue_.push_back(scan_code);
}

void ScriptedConsole::when(std::function<bool()> condition, std::string codes) {
    triggers_.push_back(Trigger{std::move(condition), std::move(codes)});
}

void ScriptedConsole::fire_triggers() {
    ++polls_;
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
    return !triggers_.empty();
}

bool ScriptedConsole::fetch_wait(int) {
    size_t before = queue_.size();
    fire_triggers();
    if (queue_.size() > before) return true;
    // Nothing changes while the program waits, so a pending trigger can
    // never fire now: the script is over.
    triggers_.clear();
    return false;
}

void ScriptedConsole::clear_screen() {
    screen_.clear();
    transcript_ += '\f';
    ++clears_;
}

void ScriptedConsole::put_cursor(int column, int row) { screen_.put_cursor(column, row); }

void ScriptedConsole::print(std::string_view text) {
    transcript_.append(text);
    screen_.print(text);
}

}  // namespace orv
