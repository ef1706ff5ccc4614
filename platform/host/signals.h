// Signals of the host: the handlers only note the signal and wake the
// waiter through a pipe; the terminal handles them at its next call.
#pragma once

#include <csignal>

namespace porteye::platform::host {

// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT and
// SIGWINCH. When a second ending signal arrives before the first was
// handled, the open serial devices are put back as they were found,
// `emergency_restore` is written to `fd` (all async-signal-safe) and the
// process exits at once.
void InstallSignalHandlers(int fd, const char* emergency_restore);
void RemoveSignalHandlers();

// On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the open serial
// devices back, writes the restore text given to InstallSignalHandlers and
// the saved terminal modes back, then lets the signal take its course.
void InstallCrashRestore();

// The read end of the wake-up pipe (-1 before InstallSignalHandlers).
int SignalWakeFd();
// True when a signal arrived since the last call (then the wake-up pipe is
// emptied); cheap enough for every platform call.
bool TakeAnySignal();

// The ending signal (SIGINT, SIGTERM or SIGHUP) that arrived, 0 if none.
// It stays noted: a second one then ends the process at once.
int PendingEndSignal();
bool TakeSuspend();
bool TakeContinue();
bool TakeResize();

}  // namespace porteye::platform::host
