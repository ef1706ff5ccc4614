// The machine the system runs on: one object per facility, and Pc(), the
// one way the system's code (app, config, serial, screen, shared) reaches
// it.
#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hardware.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/program_end.h"
#include "platform/time_of_day.h"
#include "platform/transfer.h"
#include "platform/video.h"

namespace porteye::platform {

struct Machine {
  Keyboard* keyboard = nullptr;
  Console* console = nullptr;
  TextVideo* video = nullptr;
  Hardware* hardware = nullptr;
  Clock* clock = nullptr;
  Memory* memory = nullptr;
  Files* files = nullptr;
  Mouse* mouse = nullptr;
  ProgramEnd* program_end = nullptr;
  TimeOfDay* time_of_day = nullptr;
  FileTransfers* transfers = nullptr;  // none where no protocol programs run
};

// The locator: the machine in use, through which the layers above the
// platform reach every facility (Pc().keyboard->ReadKey(),
// Pc().hardware->In(port), ...), looked up at each use; nothing else holds
// the machine or a facility of it beyond one operation. The host program
// (main/) or a test installs one before the system's code runs, and a test
// may install another in its place.
inline Machine& Pc() {
  // Constant-initialised (every facility none until InstallMachine), so a
  // look-up needs no guard.
  static constinit Machine installed;
  return installed;
}
void InstallMachine(const Machine& machine);

}  // namespace porteye::platform
