// The capture log "PORTEYE.LOG": received bytes appended raw.
#pragma once

#include <cstdint>
#include <string>

namespace porteye {

inline constexpr char kCaptureLogName[] = "PORTEYE.LOG";

// Closes an open log; with logging on, opens (creating if needed) the log at
// its end. Any failure beeps once and switches logging off.
void OpenCaptureLog();

// The main loop's log write for received bytes: when logging is on, one
// FilePut of the bytes to CaptureLog; a failed write switches logging off
// (no beep; the log stays open). The file services write the bytes behind,
// a few KiB at a time and within about 100 ms, and the rest when the log is
// closed or the program ends however it ends; a failure to write them
// comes back at the next FilePut or CheckCaptureLog.
void LogReceivedBytes(const std::string& bytes);
// The main loop's look at the log between bytes: when logging is on, a
// failure to write the bytes behind it switches logging off as a failed
// write does.
void CheckCaptureLog();

}  // namespace porteye
