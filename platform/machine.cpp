#include "platform/machine.h"

namespace porteye::platform {

namespace {
Machine installed_machine;
}

Machine& Pc() { return installed_machine; }

void InstallMachine(const Machine& machine) { installed_machine = machine; }

}  // namespace porteye::platform
