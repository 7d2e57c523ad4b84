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
// Ctrl-Z: give the terminal back, stop, and take it again on SIGCONT.
extern "C" void on_stop(int) {
    int saved_errno = errno;
    if (EmergencyRestore restore = emergency_restore.load()) restore();
    signal(SIGTSTP, SIG_DFL);
    // The signal being handled is blocked in its own handler: raised while
    // blocked it would stay pending, be delivered again as soon as this
    // handler returns and run it again, for ever, without ever stopping.
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
    raise(SIGTSTP);
    // Continued: back to the program's own handling and terminal settings.
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    if (EmergencyRestore resume = resume_after_stop.load()) resume();
    errno = saved_errno;
}
}  // namespace

void install_interrupt_handlers() {
    if (wakeup_pipe[0] < 0 && pipe2(wakeup_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wakeup_pipe[0] = wakeup_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: waits return early and the loops look at the flag
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    // A file grown past its size limit must fail its write, not end the program;
    // output to a reader that went away must fail too, so the graph is still stored.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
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
