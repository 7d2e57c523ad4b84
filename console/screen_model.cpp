/*
 * Lays text into a fixed grid of bytes at a 1-based cursor and reads rows, or parts of them, back
 * as strings. The cursor is stored unchecked and may stand off the grid, so print tests the
 * position before each store. The readers check their own arguments and return an empty string for
 * a place off the screen.
 */
#include "console/screen_model.h"

#include <algorithm>

namespace orv {

ScreenModel::ScreenModel() { clear(); }

void ScreenModel::clear() {
    for (auto& line : cells_) line.fill(' ');
    column_ = row_ = 1;
}

void ScreenModel::put_cursor(int column, int row) {
    column_ = column;
    row_ = row;
}

void ScreenModel::print(std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            column_ = 1;
            ++row_;
            continue;
        }
        if (c == '\r') {
            column_ = 1;
            continue;
        }
        if (c == '\b') {
            column_ = std::max(column_ - 1, 1);
            continue;
        }
        // The wrap waits for the next character: after one in column 80 the cursor stands at 81,
        // and a line end then moves down one row, not two.
        if (column_ > columns) {
            column_ = 1;
            ++row_;
        }
        if (row_ >= 1 && row_ <= rows && column_ >= 1)
            cells_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(column_ - 1)] = c;
        ++column_;
    }
}

std::string ScreenModel::row_text(int row) const {
    if (row < 1 || row > rows) return {};
    const auto& line = cells_[static_cast<size_t>(row - 1)];
    std::string text(line.begin(), line.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ScreenModel::text_at(int column, int row, size_t length) const {
    if (row < 1 || row > rows || column < 1 || column > columns) return {};
    const auto& line = cells_[static_cast<size_t>(row - 1)];
    size_t start = static_cast<size_t>(column - 1);
    return std::string(line.begin() + static_cast<std::ptrdiff_t>(start),
                       line.begin() + static_cast<std::ptrdiff_t>(std::min(start + length, line.size())));
}

}  // namespace orv
