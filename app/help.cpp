#include "app/help.h"

#include "app/cursor.h"
#include "app/display_texts.h"
#include "app/title_screen.h"
#include "screen/layout.h"
#include "screen/message_box.h"
#include "shared/tables.h"

namespace porteye {

void ShowHelp() {
  const CursorCell noted = CursorAt();
  MoveCursor(Layout().AreaRow(5), Layout().AreaColumn(5));
  MessageBox(MainHelpText, 74, Tables.ColorScheme);
  WaitKey();
  MessageBox("", 74, Tables.ColorScheme);
  MoveCursor(noted.row, noted.column);
}

}  // namespace porteye
