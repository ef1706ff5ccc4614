// The UART and 8259 register bits the driver uses, and its way to the
// machine's ports. The UART's register map is the model's own.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/pc/uart.h"

namespace porteye::uart_bits {

using platform::pc::kIerReceivedData;
using platform::pc::kIirNoInterrupt;
using platform::pc::kLcrDlab;
using platform::pc::kLsrDataReady;
using platform::pc::kLsrThre;
using platform::pc::kMcrDtr;
using platform::pc::kMcrLoopback;
using platform::pc::kMcrOut1;
using platform::pc::kMcrOut2;
using platform::pc::kMcrRts;
using platform::pc::kMsrCts;
using platform::pc::kMsrDcd;
using platform::pc::kMsrDsr;
using platform::pc::kMsrRi;

inline constexpr uint8_t kMcrOpen = kMcrDtr | kMcrRts | kMcrOut2;
inline constexpr uint8_t kMcrProbe = kMcrLoopback | kMcrOut2 | kMcrOut1 | kMcrDtr;  // RTS off

inline constexpr uint16_t kMasterCommand = 0x20;
inline constexpr uint16_t kMasterMask = 0x21;
inline constexpr uint16_t kSlaveCommand = 0xA0;
inline constexpr uint16_t kSlaveMask = 0xA1;
inline constexpr uint8_t kEndOfInterrupt = 0x20;

inline platform::Hardware& Hw() { return *platform::Pc().hardware; }

}  // namespace porteye::uart_bits
