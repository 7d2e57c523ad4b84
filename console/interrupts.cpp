#include "console/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace orv {

namespace {
std::atomic<int> recorded_signal{0};
std::atomic<EmergencyRestore> emergency_restore{nullptr};

extern "C" void on_interrupt(int signal_number) {
    int expected = 0;
    if (!recorded_signal.compare_exchange_strong(expected, signal_number)) {
        // Asked twice: stop now, leaving the terminal usable.
        if (EmergencyRestore restore = emergency_restore.load()) restore();
        _exit(128 + signal_number);
    }
}
}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: waits return early and the loops look at the flag
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int interrupt_signal() { return recorded_signal.load(std::memory_order_relaxed); }

void clear_interrupt() { recorded_signal.store(0); }

void set_emergency_restore(EmergencyRestore restore) { emergency_restore.store(restore); }

}  // namespace orv
