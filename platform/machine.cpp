#include "platform/machine.h"

namespace porteye::platform {

void InstallMachine(const Machine& machine) { Pc() = machine; }

}  // namespace porteye::platform
