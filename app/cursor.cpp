#include "app/cursor.h"

#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/layout.h"

namespace porteye {

using platform::Pc;

CursorCell CursorAt() {
  const platform::CursorPosition position = Pc().video->GetCursor(Pc().video->GetVideoMode().page);
  return {static_cast<int16_t>(position.row + 1), static_cast<int16_t>(position.column + 1)};
}

void MoveCursor(int16_t row, int16_t column) {
  Pc().video->SetCursor(0, {static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1)});
}

void ShowCursorAt(int16_t row, int16_t column) {
  MoveCursor(row, column);
  Pc().video->SetCursorVisible(true);
}

void ShowCursorAt(const CursorCell& cell) { ShowCursorAt(cell.row, cell.column); }

void HideCursor() { Pc().video->SetCursorVisible(false); }

platform::KeyString ReadNextKey() {
  platform::KeyString key;
  for (;;) {
    key = Pc().keyboard->ReadKey();
    FollowScreenSize();
    if (!key.empty()) return key;
    platform::WaitIdle();
  }
}

}  // namespace porteye
