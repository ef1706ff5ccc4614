// The shared tables: every label of a table fills the same cells, so that
// one printed over another leaves no trace, and a reset puts back what the
// settings screen rewrites.
#include "shared/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace porteye {
namespace {

struct WidthCase {
  const char* table;
  std::vector<std::string> labels;  // the used entries
  size_t width;
};

template <size_t N>
std::vector<std::string> Used(const std::array<std::string, N>& table, size_t first) {
  return {table.begin() + first, table.end()};
}

TEST(TablesTest, EveryLabelOfATableHasItsWidth) {
  ResetTablesState();
  const WidthCase cases[] = {
      {"LevelNames", Used(Tables.LevelNames, 0), 3},
      {"PortNames", Used(Tables.PortNames, 1), 5},
      {"PortAddresses", Used(Tables.PortAddresses, 1), 3},
      {"PortIrqs", Used(Tables.PortIrqs, 1), 2},
      {"BaudNames", Used(Tables.BaudNames, 1), 6},
      {"ParityNames", Used(Tables.ParityNames, 1), 5},
      {"DataBitsNames", Used(Tables.DataBitsNames, 5), 5},
      {"StopBitsNames", Used(Tables.StopBitsNames, 1), 3},
      {"FlowNames", Used(Tables.FlowNames, 0), 8},
      {"YesNoNames", Used(Tables.YesNoNames, 0), 3},
  };
  for (const WidthCase& c : cases) {
    for (const std::string& label : c.labels)
      EXPECT_EQ(label.size(), c.width) << c.table << " \"" << label << "\"";
  }
  EXPECT_EQ(Tables.ControlCodeNames.size(), 96u);
  EXPECT_EQ(Tables.ControlCodeNames.substr(3 * 13, 3), "CR ");
}

TEST(TablesTest, ResetPutsBackTheOtherPortAndTheColourColumn) {
  Tables.PortAddresses[5] = "2A0";
  Tables.PortIrqs[5] = "10 ";
  Tables.ColorDisplay = 0;
  FillColorScheme();
  ASSERT_EQ(Tables.ColorScheme.BarColor, 0x50);

  ResetTablesState();
  EXPECT_EQ(Tables.PortAddresses[5], "3E0");
  EXPECT_EQ(Tables.PortIrqs[5], "3 ");
  EXPECT_EQ(Tables.ColorDisplay, -1);
  EXPECT_EQ(Tables.ColorScheme.BarColor, 0x4F);
}

TEST(TablesTest, ExtendedKeysAreANulAndTheScanCode) {
  EXPECT_EQ(KeyTable.F1, std::string("\0\x3B", 2));
  EXPECT_EQ(KeyTable.F10, std::string("\0\x44", 2));
  EXPECT_EQ(KeyTable.Ins, std::string("\0\x52", 2));
  EXPECT_EQ(KeyTable.Esc, "\x1b");
  EXPECT_EQ(KeyTable.CtrlF6, std::string("\0\x63", 2));
  EXPECT_EQ(KeyTable.CtrlF9, std::string("\0\x66", 2));
  EXPECT_EQ(KeyTable.AltB, std::string("\0\x30", 2));
}

}  // namespace
}  // namespace porteye
