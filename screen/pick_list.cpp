#include "screen/pick_list.h"

#include <algorithm>
#include <memory>

#include "platform/idle.h"
#include "platform/machine.h"
#include "platform/scan_codes.h"
#include "screen/cell_access.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "screen/video.h"

namespace porteye {

PickListStateRecord PickListState;

namespace {

constexpr int16_t kShadowAttribute = 8;
constexpr char kSeparatorLine = '\xC4';
constexpr char kThumb = '\x08';
constexpr char kTrack = '\xB2';
constexpr char kArrowUp = '\x18';
constexpr char kArrowDown = '\x19';

using platform::kScanDown;
using platform::kScanEnd;
using platform::kScanF1;
using platform::kScanHome;
using platform::kScanLeft;
using platform::kScanPgDn;
using platform::kScanPgUp;
using platform::kScanRight;
using platform::kScanUp;

int16_t At(int32_t value) { return static_cast<int16_t>(value); }

// The parts of one call that every step needs.
struct Call {
  std::vector<std::string>& items;
  int16_t& selection;
  int16_t& offset;
  int16_t width;
  const ColorSchemeRecord& scheme;
};

const std::string& Item(const Call& call, int32_t index) {
  static const std::string kNone;
  if (index < 0 || index >= static_cast<int32_t>(call.items.size())) return kNone;
  return call.items[static_cast<size_t>(index)];
}

bool StartsWith(const std::string& item, char c) { return !item.empty() && item.front() == c; }

bool IsSeparator(const Call& call, int32_t index) {
  return StartsWith(Item(call, index), kSeparatorLine);
}

int16_t ReversedFrame(int16_t frame) {
  const int32_t f = frame & 0xFF;
  return At(((f % 16) % 8) * 16 + f / 16);
}

void RestoreBackground() {
  if (!PickListState.has_background) return;
  RestoreRegion(At(PickListState.first_row - 2), PickListState.left, At(PickListState.last_row + 2),
                At(PickListState.right + 2), PickListState.background);
  PickListState.background = SavedRegion{};
  PickListState.has_background = false;
  PickListState.redraw.reset();
}

void DiscardBackground() {
  PickListState.background = SavedRegion{};
  PickListState.has_background = false;
  PickListState.redraw.reset();
}

void HighlightStep(const Call& call) {
  const int32_t h = PickListState.first_row + call.selection - call.offset - 1;
  const int16_t from = At(PickListState.left + 1);
  const int16_t to = At(PickListState.left + call.width + 2);
  if (PickListState.highlight_row != 0 && PickListState.highlight_row != h) {
    PaintRegion(PickListState.highlight_row, from, PickListState.highlight_row, to,
                call.scheme.TextColor);
  }
  PaintRegion(At(h), from, At(h), to, call.scheme.HighlightColor);
  PickListState.highlight_row = At(h);

  if (PickListState.scroll_bar) {
    const int32_t span = PickListState.count > 1 ? PickListState.count - 1 : 1;
    const int32_t thumb =
        PickListState.first_row + 1 + (PickListState.visible - 3) * call.selection / span;
    if (thumb != PickListState.thumb_row) {
      if (PickListState.thumb_row != 0) {
        PrintAt(std::string(1, kTrack), PickListState.thumb_row, PickListState.right,
                PickListState.reversed_frame);
      }
      screen_detail::MoveCursor(thumb, PickListState.right);
      PrintColor(std::string(1, kThumb), call.scheme.FrameColor);
      PickListState.thumb_row = At(thumb);
    }
  }
  screen_detail::MoveCursor(h, PickListState.left + 1);
}

void RedrawStep(const Call& call) {
  if (call.selection <= call.offset) call.offset = At(call.selection - 1);
  if (call.offset + PickListState.visible < call.selection)
    call.offset = At(call.selection - PickListState.visible);
  screen_detail::MoveCursor(PickListState.first_row, PickListState.left + 2);
  PrintArray(call.items, At(call.offset + 1), PickListState.visible, 1, call.width, -1, -1);
}

void DrawList(const Call& call, const std::string& title);
void RedrawAfterResize();

// Places the box under the cursor, its items down to row bottom at most
// (a scroll bar when they do not fit); gives the number of items listed,
// up to the last that is not empty.
int32_t PlaceList(const Call& call, int16_t bottom) {
  int32_t n = static_cast<int32_t>(call.items.size()) - 1;
  while (n > 0 && call.items[static_cast<size_t>(n)].empty()) --n;
  PickListState.count = At(n);

  const screen_detail::CellPosition cursor = screen_detail::CursorCell();
  PickListState.first_row = At(cursor.row + 1);
  PickListState.left = cursor.column;
  if (n + PickListState.first_row - 1 < bottom) {
    PickListState.last_row = At(n + PickListState.first_row - 1);
    PickListState.scroll_bar = false;
  } else {
    PickListState.last_row = At(bottom - 1);
    PickListState.scroll_bar = true;
  }
  PickListState.visible = At(PickListState.last_row - PickListState.first_row + 1);
  PickListState.right = At(PickListState.left + call.width + 3);
  PickListState.reversed_frame = ReversedFrame(call.scheme.FrameColor);
  PickListState.area_top = Layout().area_top;
  PickListState.area_left = Layout().area_left;
  return n;
}

// An item "-" becomes a separator line across the list.
void MakeSeparators(const Call& call, int32_t n) {
  const std::string separator(static_cast<size_t>(std::max<int16_t>(call.width, 0)),
                              kSeparatorLine);
  for (int32_t j = 1; j <= n; ++j) {
    if (call.items[static_cast<size_t>(j)] == "-") call.items[static_cast<size_t>(j)] = separator;
  }
}

void OpenList(const Call& call, int16_t& bottom, const std::string& title) {
  // Row 24 of the 80x25 area at most.
  const int16_t last = Layout().AreaRow(24);
  if (bottom == 0) bottom = last;
  bottom = std::min<int16_t>(bottom, last);

  const int32_t n = PlaceList(call, bottom);
  if (call.selection == 0 || call.selection > n) call.selection = 1;
  if (call.offset + PickListState.visible < call.selection)
    call.offset = At(call.selection - PickListState.visible);

  MakeSeparators(call, n);
  DrawList(call, title);
  // What the list is drawn again from after a resize.
  PickListState.items = call.items;
  PickListState.width = call.width;
  PickListState.scheme = call.scheme;
  PickListState.title = title;
  PickListState.redraw = std::make_shared<PopupRedraw>(RedrawAfterResize);
}

// Saves what lies under the list's place and draws it there.
void DrawList(const Call& call, const std::string& title) {
  SaveRegion(At(PickListState.first_row - 2), PickListState.left, At(PickListState.last_row + 2),
             At(PickListState.right + 2), PickListState.background);
  PickListState.has_background = true;

  const std::string edge_fill(static_cast<size_t>(call.width + 2), '\xCD');
  PrintAt(title, At(PickListState.first_row - 2), PickListState.left, call.scheme.BarColor);
  PrintAt("\xC9" + edge_fill + "\xBB", At(PickListState.first_row - 1), PickListState.left,
          call.scheme.FrameColor);
  for (int32_t row = PickListState.first_row; row <= PickListState.last_row; ++row) {
    const int32_t j = call.offset + (row - PickListState.first_row + 1);
    std::string item = Item(call, j).substr(0, static_cast<size_t>(call.width + 1));
    item.resize(static_cast<size_t>(call.width + 1), ' ');
    PrintAt("\xBA ", At(row), PickListState.left, call.scheme.FrameColor);
    PrintAt(item, At(row), At(PickListState.left + 2), call.scheme.TextColor);
    if (!PickListState.scroll_bar) {
      PrintAt("\xBA", At(row), PickListState.right, call.scheme.FrameColor);
    } else {
      const char bar = row == PickListState.first_row  ? kArrowUp
                       : row == PickListState.last_row ? kArrowDown
                                                       : kTrack;
      PrintAt(std::string(1, bar), At(row), PickListState.right, PickListState.reversed_frame);
    }
  }
  PrintAt("\xC8" + edge_fill + "\xBC", At(PickListState.last_row + 1), PickListState.left,
          call.scheme.FrameColor);
  PaintRegion(PickListState.first_row, At(PickListState.right + 1), At(PickListState.last_row + 1),
              At(PickListState.right + 2), kShadowAttribute);
  PaintRegion(At(PickListState.last_row + 2), At(PickListState.left + 2),
              At(PickListState.last_row + 2), At(PickListState.right + 2), kShadowAttribute);

  PickListState.highlight_row = 0;
  PickListState.thumb_row = 0;
  HighlightStep(call);
}

// The open list moved with the 80x25 area and drawn again there, as it was.
void RedrawAfterResize() {
  const int16_t down = At(Layout().area_top - PickListState.area_top);
  const int16_t right = At(Layout().area_left - PickListState.area_left);
  PickListState.area_top = Layout().area_top;
  PickListState.area_left = Layout().area_left;
  PickListState.first_row = At(PickListState.first_row + down);
  PickListState.last_row = At(PickListState.last_row + down);
  PickListState.left = At(PickListState.left + right);
  PickListState.right = At(PickListState.right + right);
  PickListState.remembered_cursor.row = At(PickListState.remembered_cursor.row + down);
  PickListState.remembered_cursor.column = At(PickListState.remembered_cursor.column + right);
  const Call call{PickListState.items, PickListState.selection, PickListState.offset,
                  PickListState.width, PickListState.scheme};
  DrawList(call, PickListState.title);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void TypeAhead(const Call& call, char upper, char lower) {
  const int32_t n = PickListState.count;
  const auto begins = [&](int32_t j) {
    return StartsWith(Item(call, j), upper) || StartsWith(Item(call, j), lower);
  };
  const auto scan = [&](int32_t j) {
    while (j < n && !begins(j)) ++j;
    return j;
  };
  int32_t j = scan(call.selection >= n ? 1 : call.selection + 1);
  if (!begins(j) && call.selection > 1) j = scan(1);
  if (!begins(j)) return;
  call.selection = At(j);
  if (call.offset + PickListState.visible < j) {
    call.offset = At(j - PickListState.visible);
    RedrawStep(call);
  }
  if (j <= call.offset) {
    call.offset = At(j - 1);
    RedrawStep(call);
  }
}

void MoveUp(const Call& call, int32_t h) {
  if (call.selection > 1) {
    do {
      call.selection = At(call.selection - 1);
      if (h == PickListState.first_row) call.offset = At(call.offset - 1);
    } while (call.selection > 1 && IsSeparator(call, call.selection));
    RedrawStep(call);
  } else if (!PickListState.scroll_bar) {
    call.selection = PickListState.count;
  }
}

void MoveDown(const Call& call, int32_t h) {
  if (call.selection < PickListState.count) {
    do {
      call.selection = At(call.selection + 1);
      if (h == PickListState.last_row) call.offset = At(call.offset + 1);
    } while (call.selection < PickListState.count && IsSeparator(call, call.selection));
    RedrawStep(call);
  } else if (!PickListState.scroll_bar) {
    call.selection = 1;
  }
}

enum class Outcome { kGoOn, kReturn };

// Handles one extended key (its scan code).
Outcome ExtendedKey(const Call& call, uint8_t scan, int16_t& action) {
  const int32_t h = PickListState.highlight_row;
  const int32_t v = PickListState.visible;
  const int32_t n = PickListState.count;
  switch (scan) {
    case kScanUp:
      MoveUp(call, h);
      break;
    case kScanDown:
      MoveDown(call, h);
      break;
    case kScanPgUp:
      if (call.offset > 0) {
        call.offset = At(std::max<int32_t>(call.offset - v, 0));
        call.selection = At(call.offset + (h - PickListState.first_row + 1));
        RedrawStep(call);
      }
      break;
    case kScanPgDn:
      call.offset = At(call.offset + 2 * v < n ? call.offset + v : n - v);
      call.selection = At(call.offset + (h - PickListState.first_row + 1));
      RedrawStep(call);
      break;
    case kScanHome:
      call.selection = 1;
      call.offset = 0;
      RedrawStep(call);
      break;
    case kScanEnd:
      call.selection = At(n);
      call.offset = At(n - v);
      RedrawStep(call);
      break;
    case kScanF1:
      PickListState.remembered_cursor = screen_detail::CursorCell();
      action = kPickHelp;
      return Outcome::kReturn;
    case kScanLeft:
    case kScanRight:
      RestoreBackground();
      return Outcome::kReturn;
    default:
      break;
  }
  HighlightStep(call);
  return Outcome::kGoOn;
}

Outcome HandleKey(const Call& call, std::string& key, int16_t& action) {
  if (key.size() >= 2 && key[0] == '\0') {
    return ExtendedKey(call, static_cast<uint8_t>(key[1]), action);
  }
  const auto c = static_cast<uint8_t>(key[0]);
  if (c == 0x0D || c == 0x1B) {
    if (action == kPickModal) {
      RestoreBackground();
    } else {
      action = kPickDecided;
    }
    screen_detail::MoveCursor(screen_detail::CursorCell().row, 1);
    return Outcome::kReturn;
  }
  if (c >= 0x21 && c <= 0x7A) {
    key = std::string(1, Upper(key[0]));
    TypeAhead(call, key[0], Lower(key[0]));
    HighlightStep(call);
  }
  return Outcome::kGoOn;
}

bool HasItems(const std::vector<std::string>& items) {
  return std::any_of(items.begin() + (items.empty() ? 0 : 1), items.end(),
                     [](const std::string& item) { return !item.empty(); });
}

}  // namespace

void PickList(std::vector<std::string>& items, int16_t& selection, int16_t& offset, int16_t& width,
              int16_t& bottom, std::string& key, int16_t& action, const ColorSchemeRecord& scheme,
              const std::string& title) {
  if (width == 0) width = At(items.size() > 1 ? static_cast<int32_t>(items[1].size()) : 0);
  if (action == kPickDecided) action = kPickOpenStep;
  if (action == kPickModal || action == kPickOpenStep) DiscardBackground();
  if (action == kPickClose) {
    RestoreBackground();
    action = kPickModal;
    return;
  }
  key.clear();
  const Call call{items, selection, offset, width, scheme};
  if (action == kPickModal || action == kPickOpenStep) {
    if (!HasItems(items)) {
      // Nothing to pick from: the list does not open.
      action = kPickModal;
      return;
    }
    OpenList(call, bottom, title);
  } else if (action == kPickRedraw) {
    RedrawStep(call);
    HighlightStep(call);
  }
  if (action == kPickHelp) {
    screen_detail::MoveCursor(PickListState.remembered_cursor.row,
                              PickListState.remembered_cursor.column);
    action = kPickModal;
  }
  if (action != kPickModal) action = kPickStep;

  // What a resize draws the list again from.
  const auto keep = [&] {
    PickListState.selection = selection;
    PickListState.offset = offset;
  };
  for (;;) {
    keep();
    key = platform::Pc().keyboard->ReadKey();
    FollowScreenSize();
    if (key.empty()) {
      if (action != kPickModal) return;
      platform::WaitIdle();
      continue;
    }
    const Outcome outcome = HandleKey(call, key, action);
    keep();
    if (outcome == Outcome::kReturn || action != kPickModal) return;
  }
}

void ResetPickListState() { PickListState = PickListStateRecord{}; }

}  // namespace porteye
