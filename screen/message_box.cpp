#include "screen/message_box.h"

#include <algorithm>
#include <memory>

#include "screen/cell_access.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "screen/video.h"

namespace porteye {

MessageBoxStateRecord MessageBoxState;

namespace {

constexpr int16_t kShadowAttribute = 8;

std::string Edge(char left, char fill, char right, int32_t inner) {
  std::string edge(static_cast<size_t>(inner + 2), fill);
  edge.front() = left;
  edge.back() = right;
  return edge;
}

void RedrawAfterResize();

// The box from row top on, centred in the 80x25 area, which it ends in.
void OpenBox(const std::string& text, int16_t width, const ColorSchemeRecord& scheme) {
  const ScreenLayout& layout = Layout();
  const int32_t w = width;
  const int32_t top = screen_detail::CursorCell().row;
  const std::vector<std::string> lines = WrapText(text, width);
  const int32_t n = static_cast<int32_t>(lines.size());
  const int32_t last_row = layout.AreaBottom();
  const int16_t left = layout.AreaColumn(1);
  const int16_t right = layout.AreaColumn(kAreaColumns);

  const int32_t last_saved = std::min(top + n + 2, last_row);
  SavedRegion background;
  SaveRegion(static_cast<int16_t>(top), left, static_cast<int16_t>(last_saved), right, background);

  const int32_t x = layout.AreaColumn(std::max<int32_t>(40 - (w + 4) / 2, 1));
  const auto at = [](int32_t value) { return static_cast<int16_t>(value); };
  PrintAt(Edge('\xC9', '\xCD', '\xBB', w + 2), at(top), at(x), scheme.FrameColor);
  for (int32_t i = 1; i <= n && top + i <= last_row; ++i) {
    PrintAt(Edge('\xBA', ' ', '\xBA', w + 2), at(top + i), at(x), scheme.FrameColor);
    PrintAt(lines[static_cast<size_t>(i - 1)], at(top + i), at(x + 2), scheme.TextColor);
  }
  const int32_t bottom = top + n + 1;
  if (bottom <= last_row) {
    PrintAt(Edge('\xC8', '\xCD', '\xBC', w + 2), at(bottom), at(x), scheme.FrameColor);
  }
  if (w + 4 < 79) {
    if (top + 1 <= last_row) {
      PaintRegion(at(top + 1), at(x + w + 4), at(std::min(bottom, last_row)), at(x + w + 5),
                  kShadowAttribute);
    }
    if (bottom + 1 <= last_row) {
      PaintRegion(at(bottom + 1), at(x + 2), at(bottom + 1), at(x + w + 5), kShadowAttribute);
    }
  }

  MessageBoxState.top_row = at(top);
  MessageBoxState.last_saved_row = at(last_saved);
  MessageBoxState.left = left;
  MessageBoxState.background = std::move(background);
  MessageBoxState.open = 1;
  MessageBoxState.text = text;
  MessageBoxState.width = width;
  MessageBoxState.scheme = scheme;
  MessageBoxState.area_row = at(top - layout.area_top);
  if (!MessageBoxState.redraw)
    MessageBoxState.redraw = std::make_shared<PopupRedraw>(RedrawAfterResize);
}

// The open box at its row of the area moved with the screen, drawn again.
void RedrawAfterResize() {
  const screen_detail::CellPosition cursor = screen_detail::CursorCell();
  screen_detail::MoveCursor(Layout().AreaRow(MessageBoxState.area_row), 1);
  OpenBox(MessageBoxState.text, MessageBoxState.width, MessageBoxState.scheme);
  screen_detail::MoveCursor(cursor.row, cursor.column);
}

void CloseBox() {
  if (MessageBoxState.open == 0) return;
  RestoreRegion(MessageBoxState.top_row, MessageBoxState.left, MessageBoxState.last_saved_row,
                static_cast<int16_t>(MessageBoxState.left + kAreaColumns - 1),
                MessageBoxState.background);
  MessageBoxState.background = SavedRegion{};
  MessageBoxState.open = 0;
  MessageBoxState.redraw.reset();
}

}  // namespace

std::vector<std::string> WrapText(const std::string& text, int16_t width) {
  // A width below 1 would never move on; such a box shows one character a line.
  const size_t w = width < 1 ? 1 : static_cast<size_t>(width);
  const size_t length = text.size();
  std::vector<std::string> lines;
  size_t s = 0;  // 0-based start of the next line
  for (;;) {
    while (s < length && text[s] == ' ') ++s;
    if (length - s <= w) {
      lines.push_back(text.substr(s));
      return lines;
    }
    // The last space at most w characters on, past the first character.
    size_t p = s + w;
    while (p > s && text[p] != ' ') --p;
    if (p == s) {
      // One word longer than the box: cut it at the width and go on with the
      // rest of it on the next line.
      lines.push_back(text.substr(s, w));
      s += w;
      continue;
    }
    lines.push_back(text.substr(s, p - s));
    if (p == length - 1) return lines;
    s = p + 1;
  }
}

void MessageBox(const std::string& text, int16_t width, const ColorSchemeRecord& scheme) {
  if (text.empty()) {
    CloseBox();
  } else {
    OpenBox(text, width, scheme);
  }
}

void ResetMessageBoxState() { MessageBoxState = MessageBoxStateRecord{}; }

}  // namespace porteye
