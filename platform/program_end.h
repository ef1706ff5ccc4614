// Program end: routines that run however the program ends.
#pragma once

namespace porteye::platform {

using EndRoutine = void (*)();

class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  // Registers a routine to run when the program ends (ESC, ESC on the title
  // screen, SIGINT, SIGTERM, SIGHUP). Registering one twice runs it once.
  virtual void AtEnd(EndRoutine routine) = 0;
  // Ends the program: runs the registered routines, restores the terminal
  // and exits. On the host it never returns; the scripted platform records
  // the end and returns, so callers return at once after calling it.
  virtual void End(int exit_code) = 0;
};

}  // namespace porteye::platform
