// The UART and 8259 register bits the driver uses, and its way to the
// machine's ports. The UART's register map is the platform's.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/uart_registers.h"

namespace porteye::uart_bits {

using platform::kIerReceivedData;
using platform::kIirNoInterrupt;
using platform::kLcrBreak;
using platform::kLcrDlab;
using platform::kLsrDataReady;
using platform::kLsrTemt;
using platform::kLsrThre;
using platform::kMcrDtr;
using platform::kMcrLoopback;
using platform::kMcrOut1;
using platform::kMcrOut2;
using platform::kMcrRts;
using platform::kMsrCts;
using platform::kMsrDcd;
using platform::kMsrDsr;
using platform::kMsrRi;

inline constexpr uint8_t kMcrOpen = kMcrDtr | kMcrRts | kMcrOut2;
inline constexpr uint8_t kMcrProbe = kMcrLoopback | kMcrOut2 | kMcrOut1 | kMcrDtr;  // RTS off

using platform::kMasterCommandPort;
using platform::kMasterMaskPort;
using platform::kNonSpecificEoi;
using platform::kSlaveCommandPort;
using platform::kSlaveMaskPort;

inline platform::Hardware& Hw() { return *platform::Pc().hardware; }

}  // namespace porteye::uart_bits
