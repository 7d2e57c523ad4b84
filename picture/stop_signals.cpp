#include "picture/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace orv {

namespace {
std::atomic<int> recorded_signal{0};

// The temporary file's path for the handlers: written only while
// temporary_known is false, so a handler never reads it half-written.
char temporary_path[4096];
std::atomic<bool> temporary_known{false};

// The asynchronous signals whose default action ends the program; the
// real-time signals are added to them.
constexpr int stop_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};

extern "C" void on_stop_signal(int signal_number, siginfo_t* info, void*) {
    // Raised by a write of this very process: the write fails and says why.
    if ((signal_number == SIGXFSZ || signal_number == SIGPIPE) && info != nullptr && info->si_pid == ::getpid()) return;
    int expected = 0;
    if (recorded_signal.compare_exchange_strong(expected, signal_number)) return;
    // Asked twice: end now, leaving nothing behind.
    remove_temporary_now();
    ::_exit(128 + signal_number);
}
}  // namespace

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_stop_signal;
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a wait returns early and the loop looks at the flag
    sigemptyset(&action.sa_mask);
    for (int signal_number : stop_signals) (void)sigaction(signal_number, &action, nullptr);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        (void)sigaction(signal_number, &action, nullptr);
}

int stop_signal() { return recorded_signal.load(std::memory_order_relaxed); }

void set_temporary_path(const std::string& path) {
    temporary_known.store(false);
    if (path.empty() || path.size() >= sizeof temporary_path) return;
    std::memcpy(temporary_path, path.c_str(), path.size() + 1);
    temporary_known.store(true);
}

void remove_temporary_now() noexcept {
    if (temporary_known.load()) (void)::unlink(temporary_path);
}

}  // namespace orv
