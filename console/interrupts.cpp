#include "console/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orv {

namespace {
std::atomic<int> recorded_signal{0};
std::atomic<EmergencyRestore> emergency_restore{nullptr};
std::atomic<EmergencyRestore> resume_after_stop{nullptr};
// The self-pipe behind interrupt_wakeup_descriptor(): read end, write end.
int wakeup_pipe[2] = {-1, -1};

extern "C" void on_interrupt(int signal_number) {
    int expected = 0;
    if (recorded_signal.compare_exchange_strong(expected, signal_number)) {
        int saved_errno = errno;
        if (wakeup_pipe[1] >= 0) {
            char byte = 1;
            ssize_t ignored = write(wakeup_pipe[1], &byte, 1);
            (void)ignored;
        }
        errno = saved_errno;
    } else {
        // Asked twice: stop now, leaving the terminal usable.
        if (EmergencyRestore restore = emergency_restore.load()) restore();
        _exit(128 + signal_number);
    }
}
// Sets a signal's handling. No SA_RESTART: waits return early and the loops
// look at the flag. sigaction fails only for a signal that cannot be caught,
// which none of these is, so its result says nothing worth acting on.
void handle_signal(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    (void)sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: give the terminal back, stop, and take it again on SIGCONT.
extern "C" void on_stop(int) {
    int saved_errno = errno;
    if (EmergencyRestore restore = emergency_restore.load()) restore();
    handle_signal(SIGTSTP, SIG_DFL);
    // The signal being handled is blocked in its own handler: raised while
    // blocked it would stay pending, be delivered again as soon as this
    // handler returns and run it again, for ever, without ever stopping.
    // (A handler has nobody to tell should unblocking or raising fail; the
    // program then simply goes on without stopping.)
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    (void)sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
    (void)raise(SIGTSTP);
    // Continued: back to the program's own handling and terminal settings.
    handle_signal(SIGTSTP, on_stop);
    if (EmergencyRestore resume = resume_after_stop.load()) resume();
    errno = saved_errno;
}
}  // namespace

void install_interrupt_handlers() {
    if (wakeup_pipe[0] < 0 && pipe2(wakeup_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wakeup_pipe[0] = wakeup_pipe[1] = -1;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) handle_signal(signal_number, on_interrupt);
    handle_signal(SIGTSTP, on_stop);
    // A file grown past its size limit must fail its write, not end the program;
    // output to a reader that went away must fail too, so the graph is still stored.
    handle_signal(SIGXFSZ, SIG_IGN);
    handle_signal(SIGPIPE, SIG_IGN);
}

void set_resume_after_stop(EmergencyRestore resume) { resume_after_stop.store(resume); }

int interrupt_signal() { return recorded_signal.load(std::memory_order_relaxed); }

void clear_interrupt() {
    recorded_signal.store(0);
    char bytes[16];
    if (wakeup_pipe[0] >= 0)
        while (read(wakeup_pipe[0], bytes, sizeof bytes) > 0) {
        }
}

int interrupt_wakeup_descriptor() { return wakeup_pipe[0]; }

void set_emergency_restore(EmergencyRestore restore) { emergency_restore.store(restore); }

}  // namespace orv
