// ScreenModel: what an 80 x 25 text screen shows after a console's clears,
// cursor moves and prints. Tests read it to see what was printed where; the
// terminal console keeps one to paint the screen again after the program
// was stopped (Ctrl-Z) and continued.
//
// Text is laid down byte by byte from the cursor: a line end moves to the
// start of the next row, a carriage return to the start of the row, a
// backspace one column left; a row that runs past column 80 continues on
// the next. Whatever falls outside the screen is not kept.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

class ScreenModel {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    ScreenModel();
    void clear();
    void put_cursor(int column, int row);
    void print(std::string_view text);

    // A row (1-based) with its trailing blanks removed.
    std::string row_text(int row) const;
    // length characters from (column, row), as far as the row goes.
    std::string text_at(int column, int row, size_t length) const;
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }

private:
    std::array<std::array<char, columns>, rows> cells_{};
    int column_ = 1, row_ = 1;
};

}  // namespace orv
