// Interrupts: SIGINT, SIGTERM and SIGHUP ask the program to stop as soon as
// it safely can (after the row in progress, with the record stored) and then
// to exit with status 128 + the signal's number. The handlers only record
// the signal; the loops look at interrupt_signal() where they poll keys.
// A second such signal while the first is being handled restores the
// terminal and exits at once.
#pragma once

namespace orv {

void install_interrupt_handlers();
// The signal that asked to stop, or 0.
int interrupt_signal();
// For tests: forget a recorded signal.
void clear_interrupt();
// Called from a handler before an immediate exit (async-signal-safe).
using EmergencyRestore = void (*)() noexcept;
void set_emergency_restore(EmergencyRestore restore);

}  // namespace orv
