#include "platform/host/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/host/serial_device.h"

namespace porteye::platform::host {

namespace {

volatile sig_atomic_t end_signal = 0;
volatile sig_atomic_t suspend_pending = 0;
volatile sig_atomic_t continue_pending = 0;
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t any_pending = 0;

int wake_pipe[2] = {-1, -1};
int restore_fd = -1;
const char* restore_text = nullptr;
size_t restore_length = 0;
struct termios saved_modes;
bool saved_modes_valid = false;

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

void Wake() {
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

// A second ending signal while the first still waits: the program is not
// reaching its platform calls, so the serial devices and the terminal are
// put back from here with async-signal-safe calls only, and the process ends.
void PutTerminalBack();

void EmergencyExit(int signal_number) {
  PutBackOpenDevices();
  PutTerminalBack();
  _exit(128 + signal_number);
}

void PutTerminalBack() {
  if (restore_fd >= 0 && restore_text != nullptr) {
    [[maybe_unused]] const ssize_t written = write(restore_fd, restore_text, restore_length);
  }
  if (saved_modes_valid && restore_fd >= 0) {
    tcsetattr(restore_fd, TCSAFLUSH, &saved_modes);
  }
}

void OnCrash(int signal_number) {
  PutBackOpenDevices();
  PutTerminalBack();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnSignal(int signal_number) {
  switch (signal_number) {
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
      if (end_signal != 0) EmergencyExit(signal_number);
      end_signal = signal_number;
      break;
    case SIGTSTP:
      suspend_pending = 1;
      break;
    case SIGCONT:
      continue_pending = 1;
      break;
    case SIGWINCH:
      resize_pending = 1;
      break;
    default:
      break;
  }
  any_pending = 1;
  Wake();
}

bool Take(volatile sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

}  // namespace

void InstallSignalHandlers(int fd, const char* emergency_restore) {
  if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
    for (int end : wake_pipe) {
      fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
      fcntl(end, F_SETFD, FD_CLOEXEC);
    }
  }
  restore_fd = fd;
  restore_text = emergency_restore;
  restore_length = emergency_restore != nullptr ? std::strlen(emergency_restore) : 0;
  saved_modes_valid = tcgetattr(fd, &saved_modes) == 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kHandled) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kHandled) sigaction(signal_number, &action, nullptr);
}

void RemoveSignalHandlers() {
  restore_fd = -1;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kHandled) sigaction(signal_number, &action, nullptr);
}

void InstallCrashRestore() {
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal_number, &action, nullptr);
  }
}

int SignalWakeFd() { return wake_pipe[0]; }

bool TakeAnySignal() {
  if (any_pending == 0) return false;
  any_pending = 0;
  char buffer[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
  return true;
}

int PendingEndSignal() { return end_signal; }

bool TakeSuspend() { return Take(suspend_pending); }
bool TakeContinue() { return Take(continue_pending); }
bool TakeResize() { return Take(resize_pending); }

}  // namespace porteye::platform::host
