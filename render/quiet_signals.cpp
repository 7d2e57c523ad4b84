/*
 * Blocks signals for the calling thread at construction and restores its saved mask at
 * destruction.
 */
#include "render/quiet_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace orv {

QuietSignals::QuietSignals() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&blocked, synchronous);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

// Must run on the constructing thread, since pthread_sigmask changes only the caller's mask.
QuietSignals::~QuietSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace orv
