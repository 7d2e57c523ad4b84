// The ANSI control sequences the consoles write to a terminal.
#pragma once

#include <string>

namespace orv {

// Clears the screen and puts the cursor at the top left.
constexpr const char* ansi_clear_screen = "\x1b[2J\x1b[H";

// Puts the cursor at (column, row), both counted from 1.
inline std::string ansi_cursor(int column, int row) {
    return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

}  // namespace orv
