// The main screen's keys: what each of them does, F7's and F8's DTR and
// RTS toggles among them.
#pragma once

#include "platform/types.h"

namespace porteye {

// Carries out one key of the main loop (unknown keys are ignored).
void HandleMainKey(const platform::KeyString& key);

void ToggleDTR();
void ToggleRTS();

}  // namespace porteye
