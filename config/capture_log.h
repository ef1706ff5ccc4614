// The capture log "PORTEYE.LOG": received bytes appended raw.
#pragma once

#include <cstdint>

namespace porteye {

inline constexpr char kCaptureLogName[] = "PORTEYE.LOG";

// Closes an open log; with logging on, opens (creating if needed) the log at
// its end. Any failure beeps once and switches logging off.
void OpenCaptureLog();

// The main loop's log write for one received byte: when logging is on,
// FilePut of the byte to CaptureLog; a failed write switches logging off
// (no beep; the log stays open). Every byte is one write of the system, so
// the log holds every byte written however the program ends.
void LogReceivedByte(uint8_t byte);

}  // namespace porteye
