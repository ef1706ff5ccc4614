#include "shared/tables.h"

namespace porteye {

const KeyTableRecord KeyTable;
TablesRecord Tables;

void FillColorScheme() {
  ColorSchemeRecord& scheme = Tables.ColorScheme;
  if (Tables.ColorDisplay != 0) {
    scheme.FrameColor = 0x31;
    scheme.TextColor = 0x30;
    scheme.HighlightColor = 0x1F;
    scheme.BarColor = 0x4F;
    scheme.TitleColor = 0x1E;
  } else {
    scheme.FrameColor = 0x70;
    scheme.TextColor = 0x70;
    scheme.HighlightColor = 0x0F;
    scheme.BarColor = 0x50;
    scheme.TitleColor = 0x07;
  }
}

void ResetTablesState() { Tables = TablesRecord{}; }

}  // namespace porteye
