// Test support: a console over a pipe that counts how often it is asked
// whether a key waits, so that a key loop that waited without sleeping
// (polling many thousands of times while nobody types) shows.
#pragma once

#include "console/stream_console.h"

namespace orv::test {

class CountingConsole : public StreamConsole {
public:
    CountingConsole(int input_fd, int output_fd) : StreamConsole(input_fd, output_fd) {}
    bool key_waiting() override {
        ++polls;
        return StreamConsole::key_waiting();
    }
    int polls = 0;
};

}  // namespace orv::test
