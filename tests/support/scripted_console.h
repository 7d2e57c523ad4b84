// ScriptedConsole: a console for tests. Key codes and line input come from
// a script (both share one queue, as on a stream); triggers release more
// codes when a condition first holds at a keyboard poll, for example "once
// the scan has stored row 300". An 80 x 25 screen model records what was
// printed where. The input ends when the queue is empty and no trigger is
// pending; a wait that no trigger can satisfy ends it too, so a test never
// hangs.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_model.h"

namespace orv {

class ScriptedConsole : public BufferedConsole {
public:
    // Queues codes (bytes as they stand, "\x1b" is Esc).
    void type(std::string_view codes);
    // Queues an extended key: 0, then the scan code.
    void type_extended(uint8_t scan_code);
    // Queues codes the first time condition() holds at a poll.
    void when(std::function<bool()> condition, std::string codes);

    // The terminal size the console reports (none by default).
    void set_screen_size(int columns, int rows) {
        screen_columns_ = columns;
        screen_rows_ = rows;
    }
    bool screen_size(int& columns, int& rows) override {
        columns = screen_columns_;
        rows = screen_rows_;
        return screen_columns_ > 0;
    }

    // Whether the console counts as a person at a terminal (not by default:
    // a script is prepared input).
    void set_interactive(bool interactive) { interactive_ = interactive; }
    bool interactive() const override { return interactive_; }

    void clear_screen() override;
    void put_cursor(int column, int row) override;
    void print(std::string_view text) override;

    // The screen model: text of a row (1-based), trailing blanks removed,
    // and the text at (column, row) of the given length.
    std::string row_text(int row) const { return screen_.row_text(row); }
    std::string text_at(int column, int row, size_t length) const { return screen_.text_at(column, row, length); }
    // Everything printed since the start, in order, with clears shown as "\f".
    const std::string& transcript() const { return transcript_; }
    int clear_count() const { return clears_; }
    int polls() const { return polls_; }
    size_t codes_left() const { return queue_.size(); }

protected:
    bool fetch_available() override;
    bool fetch_wait(int max_milliseconds) override;

private:
    struct Trigger {
        std::function<bool()> condition;
        std::string codes;
    };
    void fire_triggers();

    ScreenModel screen_;
    int screen_columns_ = 0, screen_rows_ = 0;
    bool interactive_ = false;
    std::vector<Trigger> triggers_;
    std::string transcript_;
    int clears_ = 0;
    int polls_ = 0;
};

}  // namespace orv
