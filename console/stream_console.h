// StreamConsole: the console when standard input is not a terminal (a pipe
// or a file). Every byte read is a key code as it stands: 27 is Esc, and 0
// followed by a scan code is an extended key. Prompts and key reads share
// one queue, so bytes a prompt does not consume stay waiting as keys. At the
// end of the input the keyboard has ended.
//
// Output goes to standard output: with ANSI positioning when that is a
// terminal, otherwise each positioned text starts a new line, so that logs
// stay readable (and text only of use on a screen, such as the help lines,
// is left out).
#pragma once

#include "console/console.h"

namespace orv {

class StreamConsole : public BufferedConsole {
public:
    StreamConsole(int input_fd = 0, int output_fd = 1);

    void clear_screen() override;
    void put_cursor(int column, int row) override;
    void print(std::string_view text) override;
    bool is_screen() const override { return ansi_; }
    bool typed_by_a_person() const override { return false; }

protected:
    bool fetch_available() override;
    bool fetch_wait(int max_milliseconds) override;

private:
    void write_out(std::string_view text);
    int input_fd_, output_fd_;
    bool ansi_;
    bool line_started_ = false;
};

}  // namespace orv
