// The application's port set-up: reopen on an address or IRQ change, the
// application's ring, the line parameters (mark and space included) and the
// handshake; and the register-only presence test the settings screen uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/line_params.h"

namespace porteye {

using platform::LineParams;

struct PortSetupStateRecord {
  int16_t last_address = 0;
  int16_t last_irq = 0;
  int16_t reopen_flag = 0;  // -1 after a change, else the ComError of the last open
  int16_t ring_bytes = 0;   // the size of the ring the set-up gave the port
};

// The application's ring: 1024 bytes, more for rates above 115200.
inline constexpr int16_t kAppRingBytes = 1024;
inline constexpr int16_t kMaxAppRingBytes = 16384;
extern PortSetupStateRecord PortSetupState;

// The DTR and RTS outputs of the port (-1 raised, 0 dropped).
struct ModemOutputs {
  int16_t dtr = 0;
  int16_t rts = 0;
};

// Brings the current port in line with the settings; beeps once for each
// failed open, parameter or handshake step. The flow-control index is read
// from PortSettings. params is left as it was. Gives back the DTR and RTS
// state when the set-up changed it (an open raises both), nothing when they
// are as they were.
std::optional<ModemOutputs> SetupPort(int16_t base_address, int16_t irq, LineParams& params);

// -1 when the registers at base_address look like an 8250/16450 (or a
// 16550 with its FIFOs on), else 0. Reads only; writes nothing.
int16_t UartPresent(int16_t base_address);

// Writes the parity bits of parity ("O", "E", "M", "S", anything else none)
// into the LCR at base_address, keeping word length and stop bits.
void SetLineFormat(int16_t base_address, const std::string& parity);

// Program-start state of the driver and the set-up (for tests).
void ResetSerialState();

}  // namespace porteye
