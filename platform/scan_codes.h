// The PC's scan codes of the extended keys: the keyboard read gives such a
// key as NUL and its scan code.
#pragma once

#include <cstdint>

namespace porteye::platform {

inline constexpr uint8_t kScanCtrlAt = 3;  // Ctrl+@, Ctrl+2: the NUL code
inline constexpr uint8_t kScanShiftTab = 15;
inline constexpr uint8_t kScanAltR = 19;
inline constexpr uint8_t kScanAltT = 20;
inline constexpr uint8_t kScanAltF = 33;
inline constexpr uint8_t kScanAltB = 48;
inline constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanIns = 82;
inline constexpr uint8_t kScanDel = 83;
inline constexpr uint8_t kScanCtrlF1 = 94;  // Ctrl+F1..Ctrl+F10 are 94..103
inline constexpr uint8_t kScanCtrlF5 = kScanCtrlF1 + 4;
inline constexpr uint8_t kScanCtrlF6 = kScanCtrlF1 + 5;
inline constexpr uint8_t kScanCtrlF9 = kScanCtrlF1 + 8;
inline constexpr uint8_t kScanF11 = 133;
inline constexpr uint8_t kScanF12 = 134;
inline constexpr uint8_t kScanCtrlF11 = 137;
inline constexpr uint8_t kScanCtrlF12 = 138;
inline constexpr uint8_t kScanAltPgUp = 153;

}  // namespace porteye::platform
