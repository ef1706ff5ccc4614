// The register map of an 8250/16450 UART: the offsets from its base address
// and the bits of each register, by their datasheet names, and the FIFOs
// and the fast-clock extension of the card's 16C950 (see platform/pc/uart.h).
// The serial driver programs these registers through the hardware facility
// and the PC model answers them, so both use this one map.
#pragma once

#include <cstdint>

namespace porteye::platform {

// Register offsets from the base address.
inline constexpr uint16_t kUartRbr = 0;  // receiver buffer (read), THR (write), DLL with DLAB
inline constexpr uint16_t kUartIer = 1;  // interrupt enable, DLM with DLAB
inline constexpr uint16_t kUartIir = 2;  // interrupt identification (read)
inline constexpr uint16_t kUartFcr = 2;  // FIFO control (write)
inline constexpr uint16_t kUartLcr = 3;
inline constexpr uint16_t kUartMcr = 4;
inline constexpr uint16_t kUartLsr = 5;
inline constexpr uint16_t kUartMsr = 6;
inline constexpr uint16_t kUartScr = 7;

inline constexpr uint8_t kIerReceivedData = 0x01;
inline constexpr uint8_t kIerTransmitterEmpty = 0x02;
inline constexpr uint8_t kIerLineStatus = 0x04;
inline constexpr uint8_t kIerModemStatus = 0x08;

inline constexpr uint8_t kIirNoInterrupt = 0x01;
inline constexpr uint8_t kIirModemStatus = 0x00;
inline constexpr uint8_t kIirTransmitterEmpty = 0x02;
inline constexpr uint8_t kIirReceivedData = 0x04;
inline constexpr uint8_t kIirLineStatus = 0x06;
// With the FIFOs on: bytes below the trigger level have waited four
// character times (the character time-out); the receive service takes it
// as received data, since it looks only at bits 2-1.
inline constexpr uint8_t kIirReceiveTimeout = 0x0C;
inline constexpr uint8_t kIirCauseBits = 0x0F;
inline constexpr uint8_t kIirFifosEnabled = 0xC0;  // bits 7-6 while the FIFOs are on

// FIFO control: bit 0 switches the FIFOs on; bits 1 and 2 empty the
// receive and the transmit FIFO and clear themselves.
inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrClearReceive = 0x02;
inline constexpr uint8_t kFcrClearTransmit = 0x04;
// Bits 7-6 choose the receive FIFO's trigger level: 1, 4, 8 or 14 bytes,
// 16, 32, 112 or 120 in enhanced mode.
inline constexpr uint8_t kFcrTriggerBits = 0xC0;
inline constexpr uint8_t kFcrTrigger32 = 0x40;  // 32 bytes in enhanced mode (4 without)
// Bytes each FIFO holds: 16 as on a 16550, 128 in enhanced mode.
inline constexpr uint8_t kFifoDepth = 16;
inline constexpr uint8_t kEnhancedFifoDepth = 128;

inline constexpr uint8_t kLcrWordLength = 0x03;  // 0..3 = 5..8 data bits
inline constexpr uint8_t kLcrStopBits = 0x04;
inline constexpr uint8_t kLcrParityEnable = 0x08;
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kLcrDlab = 0x80;

inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;
inline constexpr uint8_t kMcrLoopback = 0x10;

inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrParityError = 0x04;
inline constexpr uint8_t kLsrFramingError = 0x08;
inline constexpr uint8_t kLsrBreak = 0x10;
inline constexpr uint8_t kLsrThre = 0x20;  // transmitter holding register empty
inline constexpr uint8_t kLsrTemt = 0x40;  // transmitter empty: THR and the shift register

inline constexpr uint8_t kMsrDeltaCts = 0x01;
inline constexpr uint8_t kMsrDeltaDsr = 0x02;
inline constexpr uint8_t kMsrTrailingRi = 0x04;
inline constexpr uint8_t kMsrDeltaDcd = 0x08;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;

// The extension. LCR = BFh maps the 650-compatible registers: EFR at offset
// 2 (the divisor latch stays at 0 and 1). With enhanced mode on, the
// indexed control registers are written by putting the index into SPR
// (offset 7, the scratch register) and the value into ICR (offset 5, LSR's
// address); they read back through offset 5 while ACR's read enable is set.
inline constexpr uint8_t kLcrEnhancedAccess = 0xBF;
inline constexpr uint16_t kUartEfr = 2;
inline constexpr uint16_t kUartIcr = 5;
inline constexpr uint16_t kUartSpr = 7;
inline constexpr uint8_t kEfrEnhancedMode = 0x10;
inline constexpr uint8_t kIcrAcr = 0x00;  // additional control
inline constexpr uint8_t kIcrCpr = 0x01;  // clock prescaler: bits 7-3 whole, 2-0 eighths
inline constexpr uint8_t kIcrTcr = 0x02;  // times clock: samples per bit, 4 to 15 (0-3: 16)
inline constexpr uint8_t kIcrId1 = 0x08;  // 16h, C9h, 50h: the part's identification
inline constexpr uint8_t kIcrId2 = 0x09;
inline constexpr uint8_t kIcrId3 = 0x0A;
// This card's own indexed registers: the rate the line behind it is to run
// at, in whole baud, three bytes from the lowest; 0 (after reset) for the
// rate the clock registers make. A driver that programs an odd rate names
// it here, and the line runs it exactly when the clock registers make it
// within 2 %.
inline constexpr uint8_t kIcrLineRate0 = 0x14;
inline constexpr uint8_t kIcrLineRate1 = 0x15;
inline constexpr uint8_t kIcrLineRate2 = 0x16;
inline constexpr uint8_t kAcrIcrRead = 0x40;

// The card's crystal, and the prescaler value that makes it the PC's
// 1.8432 MHz (36.864 MHz / 20): the UART's prescaler holds it from reset on,
// so divisor 1 is 115200 baud as on a 16450.
inline constexpr uint32_t kUartCrystalHz = 36'864'000;
inline constexpr uint8_t kCompatibleCpr = 0xA0;
// Eighths of a crystal period in one second: one bit lasts samples x CPR x
// divisor of them.
inline constexpr uint64_t kUartEighthsPerSecond = 8ull * kUartCrystalHz;

}  // namespace porteye::platform
