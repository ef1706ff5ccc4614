// The machine the system runs on: one object per facility. The system's
// code (app, config, serial, screen) reaches the machine only through Pc().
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

// The machine in use. Install one before the system's code runs.
inline Machine installed_machine;
inline Machine& Pc() { return installed_machine; }
void InstallMachine(const Machine& machine);

}  // namespace porteye::platform
