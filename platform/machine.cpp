#include "platform/machine.h"

namespace porteye::platform {

void InstallMachine(const Machine& machine) { installed_machine = machine; }

}  // namespace porteye::platform
