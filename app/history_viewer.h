// The history viewer (PgUp on the main screen): the receive history on the
// rows of the receive window, as glyphs (80 bytes a row, as the window
// showed them) or as a timed hex dump, with find and a write to a file.
// Receiving goes on behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace porteye {

// Opens the viewer until ESC; with the history off, one beep.
void ViewHistory();

// The bytes a find text stands for: the text itself, or after a leading #
// pairs of hex digits (blanks between them allowed); nothing when empty or
// the hex is malformed.
std::optional<std::string> FindPattern(const std::string& text);

// The first of PORTEYE.HEX, PORTEYE.H01 ... PORTEYE.H99 that does not
// exist; empty when all do.
std::string FreeHexFileName();

// Writes the history in the hex layout with times into a new file (the
// name it took in name); an empty result on success, else what went wrong.
std::string WriteHistoryFile(std::string& name);

}  // namespace porteye
