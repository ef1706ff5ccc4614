#include "app/shell_state.h"

namespace porteye {

ShellRecord Shell;

void NoteModemOutputs(const std::optional<ModemOutputs>& outputs) {
  if (!outputs) return;
  Shell.DtrFlag = outputs->dtr;
  Shell.RtsFlag = outputs->rts;
}

void ResetShellState() { Shell = ShellRecord{}; }

}  // namespace porteye
