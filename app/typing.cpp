#include "app/typing.h"

#include <cstdint>

#include "app/shell_state.h"
#include "app/status_line.h"
#include "config/config_state.h"
#include "shared/tables.h"

namespace porteye {

namespace {

struct ExtendedKeyBytes {
  const std::string KeyTableRecord::*key;
  const char* bytes;
};

// The extended keys that type, and what a VT100 or xterm sends for each.
const ExtendedKeyBytes kExtendedKeys[] = {
    {&KeyTableRecord::Up, "\x1b[A"},       {&KeyTableRecord::Down, "\x1b[B"},
    {&KeyTableRecord::Right, "\x1b[C"},    {&KeyTableRecord::Left, "\x1b[D"},
    {&KeyTableRecord::Home, "\x1b[H"},     {&KeyTableRecord::End, "\x1b[F"},
    {&KeyTableRecord::Ins, "\x1b[2~"},     {&KeyTableRecord::Del, "\x1b[3~"},
    {&KeyTableRecord::PgUp, "\x1b[5~"},    {&KeyTableRecord::PgDn, "\x1b[6~"},
    {&KeyTableRecord::ShiftTab, "\x1b[Z"},
};

}  // namespace

std::string TypedBytes(const platform::KeyString& key) {
  if (key.empty() || key == KeyTable.Esc) return "";
  if (key.size() == 1) return key;
  if (key == KeyTable.CtrlAt) return std::string(1, '\0');
  for (const ExtendedKeyBytes& entry : kExtendedKeys) {
    if (key == KeyTable.*entry.key) return entry.bytes;
  }
  return "";
}

bool TypingToPort() { return Shell.TypingFlag != 0 && Config.ViewOnly == 0; }

void ToggleTyping() {
  if (Config.ViewOnly != 0) return;
  Shell.TypingFlag = Shell.TypingFlag == 0 ? -1 : 0;
  ShowStatusLine();
}

}  // namespace porteye
