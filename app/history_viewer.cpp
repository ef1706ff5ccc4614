#include "app/history_viewer.h"

#include <algorithm>

#include "app/covered_window.h"
#include "app/cursor.h"
#include "app/hex_rows.h"
#include "app/main_loop.h"
#include "app/shell_state.h"
#include "config/dos_errors.h"
#include "config/file_services.h"
#include "platform/hex_digits.h"
#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/layout.h"
#include "screen/message_box.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/receive_history.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

constexpr int16_t kTextColor = 15;

// The viewer takes the receive window's rows and the first legend row.
int16_t Top() { return Layout().window_top; }
int64_t Rows() { return Layout().WindowRows(); }
int16_t LegendRow() { return Layout().legend_top; }
size_t Columns() { return static_cast<size_t>(Layout().columns); }

const std::string kViewerHelpText =
    "The history keeps every byte received in this run with its time. "
    "Up, Down, PgUp and PgDn scroll; Home goes to the oldest byte held, End to the newest, "
    "where the view follows what comes in. Tab switches between the glyph layout and the hex "
    "layout (byte number, 16 bytes in hex, the same as glyphs, the arrival time of the row's "
    "first byte; * marks a row in which a byte came more than 100 ms after the one before). "
    "/ finds forward and ? backward: a text, or bytes in hex after # (#1B5B); n and N find "
    "again. W writes the history in the hex layout to PORTEYE.HEX. ESC goes back. "
    "Press any key...";

std::string Legend() {
  std::string text = " History   Tab layout  / ? find  n N again  W write file  F1 help  ESC back";
  text.resize(Columns(), ' ');
  return text;
}

// What the viewer shows and where.
struct View {
  bool hex = false;
  int64_t top = 0;  // the view row on screen row 4
  bool follow = false;
  std::optional<uint64_t> match;
  uint64_t match_length = 0;
  std::string find_text;
  bool find_forward = true;
  uint64_t drawn_end = ~uint64_t{0};  // History.End() when last drawn
  int64_t drawn_top_byte = 0;         // the first byte of the top row when last drawn
  std::string prompt;                 // the find text being typed on the legend row, if any

  int64_t Width() const { return hex ? 16 : static_cast<int64_t>(Columns()); }
  // The glyph rows start where the receive window's rows start.
  int64_t Align() const {
    if (hex) return 0;
    const uint64_t start = History.End() - static_cast<uint64_t>(Shell.ReceiveColumn - 1);
    return static_cast<int64_t>(start % Columns());
  }
  int64_t RowOf(uint64_t number) const {
    return (static_cast<int64_t>(number) + Width() - Align()) / Width();
  }
  int64_t RowStart(int64_t row) const { return (row - 1) * Width() + Align(); }
  int64_t FirstRow() const { return RowOf(History.Begin()); }
  int64_t LastRow() const {
    // The glyph layout ends with the row the next byte goes to, as the
    // receive window does.
    if (hex && History.End() > History.Begin()) return RowOf(History.End() - 1);
    return RowOf(History.End());
  }
  int64_t MaxTop() const { return std::max(FirstRow(), LastRow() - (Rows() - 1)); }
  void MoveTo(int64_t row) {
    top = std::clamp(row, FirstRow(), MaxTop());
    follow = top == MaxTop();
  }
};

bool Held(int64_t number) {
  return number >= 0 && static_cast<uint64_t>(number) >= History.Begin() &&
         static_cast<uint64_t>(number) < History.End();
}

bool Highlighted(const View& view, int64_t number) {
  return view.match && number >= static_cast<int64_t>(*view.match) &&
         number < static_cast<int64_t>(*view.match + view.match_length);
}

void DrawRow(const View& view, int16_t screen_row, int64_t row) {
  const int16_t highlight = Tables.ColorScheme.HighlightColor;
  const int64_t first = view.RowStart(row);
  if (!view.hex) {
    const int64_t width = view.Width();
    std::string text(static_cast<size_t>(width), ' ');
    for (int64_t i = 0; i < width; ++i) {
      if (Held(first + i)) text[static_cast<size_t>(i)] = static_cast<char>(History.At(first + i));
    }
    PrintAt(text, screen_row, 1, kTextColor);
    for (int64_t i = 0; i < width; ++i) {
      if (Highlighted(view, first + i)) {
        PrintAt(text.substr(static_cast<size_t>(i), 1), screen_row, static_cast<int16_t>(1 + i),
                highlight);
      }
    }
    return;
  }
  std::string text = first >= 0 && (Held(first) || Held(first + 15))
                         ? HexRow(History, static_cast<uint64_t>(first) / 16, false)
                         : std::string();
  text.resize(Columns(), ' ');
  PrintAt(text, screen_row, 1, kTextColor);
  for (int64_t i = 0; i < 16; ++i) {
    if (!Highlighted(view, first + i)) continue;
    const size_t hex_column = HexRowHexColumn(static_cast<uint64_t>(i));
    const size_t glyph_column = HexRowGlyphColumn(static_cast<uint64_t>(i));
    PrintAt(text.substr(hex_column, 2), screen_row, static_cast<int16_t>(hex_column + 1),
            highlight);
    PrintAt(text.substr(glyph_column, 1), screen_row, static_cast<int16_t>(glyph_column + 1),
            highlight);
  }
}

void Draw(View& view) {
  for (int64_t i = 0; i < Rows(); ++i) {
    DrawRow(view, static_cast<int16_t>(Top() + i), view.top + i);
  }
  view.drawn_end = History.End();
  view.drawn_top_byte = view.RowStart(view.top);
}

// Takes what arrived; a view that follows moves with it, one that does not
// keeps its rows unless the oldest went.
void ReceiveInView(View& view) {
  ReceiveBehindCover();
  if (History.End() == view.drawn_end) return;
  if (view.follow) {
    view.top = view.MaxTop();
  } else {
    view.top = std::max(view.top, view.FirstRow());
  }
  Draw(view);
}

// The next key, receiving meanwhile; the view is redrawn only when asked
// (not while a box covers it).
platform::KeyString NextKey(View& view, bool redraw) {
  if (!redraw) return WaitKeyBehindCover();
  for (;;) {
    platform::KeyString key = Pc().keyboard->ReadKey();
    FollowScreenSize();
    if (!key.empty()) return key;
    ReceiveInView(view);
    platform::WaitIdle();
  }
}

// A message box at row 5 until a key, receiving behind it.
void ShowBox(View& view, const std::string& text, int16_t width) {
  MoveCursor(Layout().AreaRow(5), Layout().AreaColumn(5));
  MessageBox(text, width, Tables.ColorScheme);
  NextKey(view, false);
  MessageBox("", width, Tables.ColorScheme);
  Draw(view);
}

void RunFind(View& view, bool forward) {
  const std::optional<std::string> pattern = FindPattern(view.find_text);
  if (!pattern) {
    Pc().console->Beep();
    return;
  }
  const int64_t top_start = std::max<int64_t>(view.RowStart(view.top), 0);
  uint64_t from = static_cast<uint64_t>(top_start);
  if (view.match) from = forward ? *view.match + 1 : *view.match;
  const std::optional<uint64_t> found = History.Find(*pattern, from, forward);
  if (!found) {
    Pc().console->Beep();
    return;
  }
  view.match = found;
  view.match_length = pattern->size();
  const int64_t row = view.RowOf(*found);
  if (row < view.top || row >= view.top + Rows()) {
    view.MoveTo(row - Rows() / 2);
  } else {
    view.follow = view.top == view.MaxTop();
  }
  Draw(view);
}

// The find text typed on the legend row; false when ESC dropped it.
bool EnterFindText(View& view, bool forward) {
  std::string text;
  for (;;) {
    std::string shown =
        std::string(" Find ") + (forward ? "forward" : "backward") + " (text, or #hex): " + text;
    view.prompt = shown;
    shown.resize(Columns(), ' ');
    PrintAt(shown, LegendRow(), 1, Tables.ColorScheme.BarColor);
    const platform::KeyString key = NextKey(view, true);
    view.prompt.clear();
    if (key == KeyTable.Esc) return false;
    if (key == KeyTable.Enter) break;
    if (key == KeyTable.Backspace) {
      if (!text.empty()) text.pop_back();
    } else if (key.size() == 1 && static_cast<uint8_t>(key[0]) >= 0x20 && text.size() < 40) {
      text += key;
    }
  }
  if (text.empty()) return false;
  view.find_text = text;
  view.find_forward = forward;
  view.match.reset();
  return true;
}

// Carries out one key; false on ESC.
bool HandleViewerKey(View& view, const platform::KeyString& key) {
  if (key == KeyTable.Esc) return false;
  if (key == KeyTable.Up) {
    view.MoveTo(view.top - 1);
  } else if (key == KeyTable.Down) {
    view.MoveTo(view.top + 1);
  } else if (key == KeyTable.PgUp) {
    view.MoveTo(view.top - Rows());
  } else if (key == KeyTable.PgDn) {
    view.MoveTo(view.top + Rows());
  } else if (key == KeyTable.Home) {
    view.MoveTo(view.FirstRow());
  } else if (key == KeyTable.End) {
    view.MoveTo(view.MaxTop());
  } else if (key == "\t") {
    const int64_t top_byte = std::max(view.RowStart(view.top), view.RowStart(view.FirstRow()));
    const bool was_following = view.follow;
    view.hex = !view.hex;
    view.MoveTo(was_following ? view.MaxTop()
                              : view.RowOf(static_cast<uint64_t>(std::max<int64_t>(top_byte, 0))));
  } else if (key == "/" || key == "?") {
    if (EnterFindText(view, key == "/")) RunFind(view, view.find_forward);
    PrintAt(Legend(), LegendRow(), 1, Tables.ColorScheme.BarColor);
  } else if (key == "n" || key == "N") {
    if (view.find_text.empty()) {
      Pc().console->Beep();
    } else {
      RunFind(view, (key == "n") == view.find_forward);
    }
  } else if (key == "W" || key == "w") {
    std::string name;
    const std::string failure = WriteHistoryFile(name);
    if (failure.empty()) {
      ShowBox(view, "The history went to " + name + ". Press any key...", 50);
    } else {
      ShowBox(view, failure + " Press any key...", 50);
    }
  } else if (key == KeyTable.F1) {
    ShowBox(view, kViewerHelpText, 74);
  } else {
    return true;
  }
  Draw(view);
  return true;
}

}  // namespace

std::optional<std::string> FindPattern(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text[0] != '#') return text;
  std::string digits;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ' ') {
      // Blanks go between bytes, not inside one.
      if (digits.size() % 2 != 0) return std::nullopt;
    } else {
      digits += text[i];
    }
  }
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    uint32_t value = 0;
    if (!platform::ReadHexDigits(std::string_view(digits).substr(i, 2), platform::HexRule::kStrict,
                                 0xFF, value)) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::string FreeHexFileName() {
  for (int k = 0; k < 100; ++k) {
    std::string name = "PORTEYE.HEX";
    if (k > 0)
      name = "PORTEYE.H" + std::string(1, static_cast<char>('0' + k / 10)) +
             static_cast<char>('0' + k % 10);
    if (FileExists(name) == 0) return name;
  }
  return "";
}

std::string WriteHistoryFile(std::string& name) {
  name = FreeHexFileName();
  if (name.empty()) return "PORTEYE.HEX to PORTEYE.H99 all exist.";
  FileCreate(name);
  int16_t handle = -1;
  if (!DosError()) FileOpen(name, handle);
  if (DosError()) return name + " could not be made: " + FileErrorText(DosErrorCode()) + ".";
  const uint64_t end = History.End();
  std::string block;
  std::string failure;
  for (uint64_t row = History.Begin() / 16; row * 16 < end && failure.empty(); ++row) {
    // Receiving goes on while a long history is written.
    if (row * 16 < History.Begin()) row = History.Begin() / 16;
    block += HexRow(History, row, true);
    block += "\r\n";
    if (block.size() >= 32768 || (row + 1) * 16 >= end) {
      FilePut(handle, block);
      if (DosError())
        failure = name + " could not be written whole: " + FileErrorText(DosErrorCode()) + ".";
      block.clear();
      ReceiveBehindCover();
    }
  }
  FileClose(handle);
  if (failure.empty() && DosError()) {
    failure = name + " could not be closed: " + FileErrorText(DosErrorCode()) + ".";
  }
  return failure;
}

void ViewHistory() {
  if (!History.Enabled()) {
    Pc().console->Beep();
    return;
  }
  CoverReceiveWindow();
  SavedRegion legend;
  const auto save_legend = [&legend] {
    SaveRegion(LegendRow(), 1, LegendRow(), Layout().columns, legend);
  };
  save_legend();
  Pc().video->SetCursorVisible(false);
  View view;
  // One page back from what the receive window shows.
  view.MoveTo(view.LastRow() - 2 * Rows() + 1);
  PrintAt(Legend(), LegendRow(), 1, Tables.ColorScheme.BarColor);
  Draw(view);
  // After a resize: the viewer over the whole of the new window, its top
  // row kept where it can be, a view that followed still following.
  const PopupRedraw redraw([&] {
    save_legend();
    Pc().video->SetCursorVisible(false);
    std::string legend_text = view.prompt.empty() ? Legend() : view.prompt;
    legend_text.resize(Columns(), ' ');
    PrintAt(legend_text, LegendRow(), 1, Tables.ColorScheme.BarColor);
    view.MoveTo(view.follow
                    ? view.MaxTop()
                    : view.RowOf(static_cast<uint64_t>(std::max<int64_t>(view.drawn_top_byte, 0))));
    Draw(view);
  });
  while (HandleViewerKey(view, NextKey(view, true))) {
  }
  RestoreRegion(LegendRow(), 1, LegendRow(), Layout().columns, legend);
  UncoverReceiveWindow();
}

}  // namespace porteye
