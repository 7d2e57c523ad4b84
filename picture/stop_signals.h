// How orvantis-png stops. Every signal that would end the program and can
// be caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGPOLL, SIGPWR, SIGSTKFLT
// and the real-time signals) asks it to stop after the row in progress:
// the handler records the signal and the writing loop looks at
// stop_signal() after every row, removes the temporary file and exits with
// 128 + the signal's number. A second such signal while the first is being
// handled removes the temporary file from the handler and exits at once.
//
// SIGXFSZ and SIGPIPE raised by the program's own writes (a file grown past
// its size limit, a reader that went away) are no stop: the write fails
// (EFBIG, EPIPE) and is reported as a failed write. Sent by another process
// they stop the program like the others. Ctrl-Z (SIGTSTP) keeps its
// ordinary stop, so the picture simply continues after fg.
#pragma once

#include <string>

namespace orv {

void install_stop_handlers();
// The signal that asked to stop, or 0.
int stop_signal();
// The temporary file to remove when the program must end at once; an empty
// path: none. Called from the main thread, never from a handler.
void set_temporary_path(const std::string& path);
// Removes that temporary file now (async-signal-safe).
void remove_temporary_now() noexcept;

}  // namespace orv
