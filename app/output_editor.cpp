#include "app/output_editor.h"

#include "app/cursor.h"
#include "app/display_texts.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "platform/machine.h"
#include "screen/ascii_chart.h"
#include "screen/layout.h"
#include "screen/message_box.h"
#include "screen/video.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

constexpr char kEmptyCell = '\0';
const char kEditorLegend[] = " F4=ASCII Menu    Press Shift+Enter to Save or Shift+ESC to Abort";

// The field being edited: the working buffer (one cell per character, NUL
// for an empty cell) and where it stands on the screen.
struct EditorField {
  int16_t row;
  int16_t first;  // the field's first column
  int16_t last;   // its last column
  std::string buffer;
  int16_t column;  // where the cursor stands

  size_t Index() const { return static_cast<size_t>(column - first); }

  void Redraw() {
    MoveCursor(row, first);
    PrintColor(buffer, Tables.ColorScheme.BarColor);
    MoveCursor(row, column);
  }

  // Removes the character at index; the rest moves left, an empty cell
  // comes in at the end.
  void RemoveAt(size_t index) {
    buffer.erase(index, 1);
    buffer.push_back(kEmptyCell);
    Redraw();
  }
};

// The buffer up to and including its last character that is not NUL.
size_t UsedLength(const std::string& buffer) {
  const size_t last = buffer.find_last_not_of(kEmptyCell);
  return last == std::string::npos ? 0 : last + 1;
}

// The buffer without its trailing blanks (NUL cells are not blanks).
size_t LengthWithoutTrailingBlanks(const std::string& buffer) {
  const size_t last = buffer.find_last_not_of(' ');
  return last == std::string::npos ? 0 : last + 1;
}

// Applies one key; returns false when the key ends the editor, with keep
// telling whether the edit is kept.
bool ApplyEditorKey(EditorField& field, platform::KeyString key, bool& keep) {
  if (key == KeyTable.F1) {
    Pc().console->Beep();
    return true;
  }
  if (key == KeyTable.F4) {
    std::string picked;
    AsciiChart(7, Shell.ChartColumn, 20, picked, 0);
    key = picked;
    if (key.empty()) return true;
  }
  if (ShiftHeld() != 0) {
    if (key == KeyTable.Enter || key == KeyTable.Esc) {
      keep = key == KeyTable.Enter;
      return false;
    }
  }
  if (key == KeyTable.Backspace && ShiftHeld() != 0) {
    if (field.column > field.first) {
      --field.column;
      field.RemoveAt(field.Index());
    }
  } else if (key[0] != '\0') {
    MoveCursor(field.row, field.column);
    PrintColor(key.substr(0, 1), Tables.ColorScheme.BarColor);
    field.buffer[field.Index()] = key[0];
    ++field.column;
  }
  const int16_t text_end =
      static_cast<int16_t>(field.first + LengthWithoutTrailingBlanks(field.buffer));
  if (key == KeyTable.Right && field.column < text_end) ++field.column;
  if (field.column > field.last) --field.column;
  if (key == KeyTable.Del) field.RemoveAt(field.Index());
  if (key == KeyTable.Left) --field.column;
  if (key == KeyTable.Home) field.column = field.first;
  if (key == KeyTable.End) {
    field.column = static_cast<int16_t>(field.first + UsedLength(field.buffer));
    if (field.column > field.last) field.column = field.last;
  }
  if (field.column < field.first) field.column = field.first;
  ShowCursorAt(field.row, field.column);
  return true;
}

}  // namespace

void EditOutputString(int16_t row, int16_t column, int16_t max_length, std::string& text) {
  const CursorCell noted = CursorAt();
  const size_t length = static_cast<size_t>(max_length);
  EditorField field{row, column, static_cast<int16_t>(column + max_length - 1),
                    text.substr(0, length), column};
  field.buffer.resize(length, kEmptyCell);
  // The field and the editor's legend rows; after a resize, on the output
  // box's row of the new layout.
  const auto draw = [&field] {
    const ScreenLayout& layout = Layout();
    const auto columns = static_cast<size_t>(layout.columns);
    PrintAt(field.buffer, field.row, field.first, Tables.ColorScheme.BarColor);
    PrintAt(std::string(columns, ' '), layout.legend_top, 1, Tables.ColorScheme.BarColor);
    std::string legend = kEditorLegend;
    legend.resize(columns, ' ');
    PrintAt(legend, static_cast<int16_t>(layout.legend_top + 1), 1, Tables.ColorScheme.BarColor);
  };
  draw();
  const int16_t output_row_offset = static_cast<int16_t>(row - Layout().output_top);
  const PopupRedraw redraw([&] {
    field.row = static_cast<int16_t>(Layout().output_top + output_row_offset);
    draw();
    ShowCursorAt(field.row, field.column);
  });
  MoveCursor(Layout().AreaRow(10), noted.column);
  MessageBox(EditorHelpText, 62, Tables.ColorScheme);
  ShowCursorAt(row, column);

  bool keep = false;
  while (ApplyEditorKey(field, ReadNextKey(), keep)) {
  }

  MessageBox("", 62, Tables.ColorScheme);
  if (keep) text = field.buffer.substr(0, UsedLength(field.buffer));
  ShowCursorAt(field.row, column);
  std::string shown = text.substr(0, length);
  shown.resize(length, ' ');
  PrintColor(shown, Tables.ColorScheme.FrameColor);
  ShowLegends();
  ShowStatusLine();
  ShowCursorAt(noted);
}

}  // namespace porteye
