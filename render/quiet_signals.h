// Threads that never run the program's signal handlers.
#pragma once

#include <signal.h>

namespace orv {

// While it lives, the asynchronous signals are blocked on the calling
// thread, so that a thread started meanwhile begins with them blocked and
// the program's handlers (interrupt, Ctrl-Z) never run on it; the signals
// of faults (SIGSEGV and the like) stay open. The mask before is put back.
class QuietSignals {
public:
    QuietSignals();
    ~QuietSignals();
    QuietSignals(const QuietSignals&) = delete;
    QuietSignals& operator=(const QuietSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace orv
