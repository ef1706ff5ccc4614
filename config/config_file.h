// The configuration file "porteye.ini": line 1 the configuration string,
// line 2 the length of the output string, then its bytes.
#pragma once

#include <cstdint>
#include <string>

namespace porteye {

inline constexpr char kConfigFileName[] = "porteye.ini";
inline constexpr char kConfigCreateName[] = "PortEye.Ini";
inline constexpr char kDriveTestName[] = "LIKE-WOW.MAN";
// The longest output string the editor and the output box handle.
inline constexpr int16_t kMaxOutputLength = 78;

// Reads the file when it exists: -1 and ConfigString, OutputString set;
// 0 when there is no file (nothing changed).
int16_t ReadConfigFile();

// Writes the settings in effect when DriveWritable("") allows it. The new
// file is written completely under a scratch name and then put in place of
// the old one, so a failure on the way leaves the old file as it was. The
// scratch file is always a new file (PORTEYE.$$$, or PORTEYE.$01 ... when
// that name is taken): an existing file or link of such a name is left
// untouched.
void SaveConfig();

// -1 when a file can be created on the drive (first character of the text;
// empty: the current directory), else 0. An existing LIKE-WOW.MAN is left
// untouched.
int16_t DriveWritable(const std::string& drive);

// Line 1 of the file, without its CR LF, from PortSettings and
// CurrentLineParams.
std::string BuildConfigString();
// Every byte of the file SaveConfig writes for the settings in effect and
// OutputString.
std::string ConfigFileBytes();

}  // namespace porteye
