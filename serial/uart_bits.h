// The UART and 8259 register bits the driver uses, and its way to the
// machine's ports.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace porteye::uart_bits {

inline constexpr uint8_t kIirNoInterrupt = 0x01;
inline constexpr uint8_t kIerReceivedData = 0x01;
inline constexpr uint8_t kLcrDivisorLatch = 0x80;
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOpen = 0x0B;   // DTR, RTS, OUT2
inline constexpr uint8_t kMcrProbe = 0x1D;  // loopback, OUT2, OUT1, DTR; RTS off
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrTransmitterEmpty = 0x20;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;

inline constexpr uint16_t kMasterCommand = 0x20;
inline constexpr uint16_t kMasterMask = 0x21;
inline constexpr uint16_t kSlaveCommand = 0xA0;
inline constexpr uint16_t kSlaveMask = 0xA1;
inline constexpr uint8_t kEndOfInterrupt = 0x20;

inline platform::Hardware& Hw() { return *platform::Pc().hardware; }

}  // namespace porteye::uart_bits
