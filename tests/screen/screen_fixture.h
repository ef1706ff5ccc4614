// A scripted PC with the toolkit's state reset, and small helpers for
// looking at the text page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/message_box.h"
#include "screen/pick_list.h"
#include "screen/video.h"
#include "shared/tables.h"
#include "tests/support/scripted_machine.h"

namespace screen_test {

namespace pt = porteye::testing;

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    porteye::ResetVideoState();
    porteye::ResetMessageBoxState();
    porteye::ResetPickListState();
    porteye::ResetTablesState();
  }
  ~ScreenTest() override {
    porteye::ResetVideoState();
    porteye::ResetMessageBoxState();
    porteye::ResetPickListState();
  }

  // Places the cursor (row and column from 1) on page 0.
  void PlaceCursor(int row, int column) {
    pc_.Machine().Video().SetCursor(
        0, {static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1)});
  }

  // A screen whose every cell differs from its neighbours, so that a cell
  // put in the wrong place or a lost attribute shows.
  void FillPattern() {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const auto ch = static_cast<uint8_t>('A' + (row * 7 + column) % 26);
        const auto attr = static_cast<uint8_t>(0x10 + (row + column) % 0x60);
        const auto offset = static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2);
        pc_.Machine().Video().WriteWord(0xB800, offset, static_cast<uint16_t>(ch | (attr << 8)));
      }
    }
  }

  std::string Text(int row, int column, int length) const {
    return pc_.RowText(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
  }

  pt::ScriptedMachine pc_;
};

// The screen and cursor, to compare before opening and after closing.
struct Snapshot {
  std::vector<uint8_t> bytes;
  int row = 0;
  int column = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline Snapshot Take(const pt::ScriptedMachine& pc) {
  const pt::ScriptedCursor cursor = pc.Cursor();
  return {pc.ScreenBytes(), cursor.row, cursor.column};
}

}  // namespace screen_test
