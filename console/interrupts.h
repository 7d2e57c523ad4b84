// Interrupts: SIGINT, SIGTERM and SIGHUP ask the program to stop as soon as
// it safely can (after the row in progress, with the record stored) and then
// to exit with status 128 + the signal's number. The handlers only record
// the signal; the loops look at interrupt_signal() where they poll keys.
// A second such signal while the first is being handled restores the
// terminal and exits at once. SIGXFSZ and SIGPIPE are ignored, so that a
// write past the file size limit fails like a full disk and a write to a
// reader that went away (output to a closed pipe) fails with EPIPE instead
// of ending the program before the graph is stored.
#pragma once

namespace orv {

void install_interrupt_handlers();
// The signal that asked to stop, or 0.
int interrupt_signal();
// For tests: forget a recorded signal.
void clear_interrupt();
// A descriptor that becomes readable when a stopping signal is recorded (-1
// before install_interrupt_handlers). A wait that polls it beside its input
// cannot miss a signal that arrives just before the wait begins, which a
// wait relying on EINTR alone sleeps through.
int interrupt_wakeup_descriptor();
// Called from a handler before an immediate exit (async-signal-safe).
using EmergencyRestore = void (*)() noexcept;
void set_emergency_restore(EmergencyRestore restore);
// Ctrl-Z (SIGTSTP) restores the terminal through the emergency restore,
// stops the process, and on SIGCONT calls this to take the terminal again.
void set_resume_after_stop(EmergencyRestore resume);

}  // namespace orv
