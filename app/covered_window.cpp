#include "app/covered_window.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/cursor.h"
#include "app/main_loop.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/layout.h"

namespace porteye {

CoveredWindowRecord CoveredWindow;

namespace {

size_t Columns() { return static_cast<size_t>(Layout().columns); }

size_t WindowCells() { return static_cast<size_t>(Layout().WindowRows()) * Columns(); }

}  // namespace

void CoverReceiveWindow() {
  SaveCoveredRows();
  CoveredWindow.covered = true;
}

void ReceiveBehindCover() {
  DrainReceive();
  PollModemLines();
}

platform::KeyString WaitKeyBehindCover() {
  for (;;) {
    platform::KeyString key = platform::Pc().keyboard->ReadKey();
    FollowScreenSize();
    if (!key.empty()) return key;
    ReceiveBehindCover();
    platform::WaitIdle();
  }
}

void UncoverReceiveWindow() {
  CoveredWindow.covered = false;
  const ScreenLayout& layout = Layout();
  RestoreRegion(layout.window_top, 1, layout.window_bottom, layout.columns, CoveredWindow.rows);
  ShowCursorAt(Shell.ReceiveRow, Shell.ReceiveColumn);
}

void PutCovered(const std::string& bytes) {
  const size_t cell = static_cast<size_t>(Shell.ReceiveRow - Layout().window_top) * Columns() +
                      static_cast<size_t>(Shell.ReceiveColumn - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    CoveredWindow.rows[cell + i] =
        static_cast<uint16_t>(kReceiveColor << 8 | static_cast<uint8_t>(bytes[i]));
  }
}

void ScrollCovered() {
  SavedRegion& rows = CoveredWindow.rows;
  const size_t width = Columns();
  const size_t cells = WindowCells();
  std::copy(rows.begin() + static_cast<std::ptrdiff_t>(width),
            rows.begin() + static_cast<std::ptrdiff_t>(cells), rows.begin());
  for (size_t cell = cells - width; cell < cells; ++cell) {
    rows[cell] = static_cast<uint16_t>((rows[cell] & 0xFF00) | ' ');
  }
}

void SaveCoveredRows() {
  const ScreenLayout& layout = Layout();
  SaveRegion(layout.window_top, 1, layout.window_bottom, layout.columns, CoveredWindow.rows);
}

void ResetCoveredWindowState() { CoveredWindow = CoveredWindowRecord{}; }

}  // namespace porteye
