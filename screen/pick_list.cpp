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

struct PickListStateRecord {
  int16_t first_row = 0;  // the first item row, under the box's top edge
  int16_t last_row = 0;   // the last item row
  int16_t visible = 0;    // how many items the box shows at once
  int16_t left = 0;       // the box's left edge column
  int16_t right = 0;      // its right edge column, where the scroll bar runs
  int16_t count = 0;      // the items listed
  bool scroll_bar = false;
  int16_t reversed_frame = 0;
  int16_t highlight_row = 0;
  int16_t thumb_row = 0;
  screen_detail::CellPosition remembered_cursor;
  bool has_background = false;
  SavedRegion background;
  // What an open list is drawn again from after a resize, and where the
  // 80x25 area was when it was placed.
  std::vector<std::string> items;
  int16_t selection = 0;
  int16_t offset = 0;
  int16_t width = 0;
  ColorSchemeRecord scheme;
  std::string title;
  int16_t area_top = 0;
  int16_t area_left = 0;
  std::shared_ptr<PopupRedraw> redraw;
};

PickListStateRecord List;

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
  if (!List.has_background) return;
  RestoreRegion(At(List.first_row - 2), List.left, At(List.last_row + 2), At(List.right + 2),
                List.background);
  List.background = SavedRegion{};
  List.has_background = false;
  List.redraw.reset();
}

void DiscardBackground() {
  List.background = SavedRegion{};
  List.has_background = false;
  List.redraw.reset();
}

void HighlightStep(const Call& call) {
  const int32_t h = List.first_row + call.selection - call.offset - 1;
  const int16_t from = At(List.left + 1);
  const int16_t to = At(List.left + call.width + 2);
  if (List.highlight_row != 0 && List.highlight_row != h) {
    PaintRegion(List.highlight_row, from, List.highlight_row, to, call.scheme.TextColor);
  }
  PaintRegion(At(h), from, At(h), to, call.scheme.HighlightColor);
  List.highlight_row = At(h);

  if (List.scroll_bar) {
    const int32_t span = List.count > 1 ? List.count - 1 : 1;
    const int32_t thumb = List.first_row + 1 + (List.visible - 3) * call.selection / span;
    if (thumb != List.thumb_row) {
      if (List.thumb_row != 0) {
        PrintAt(std::string(1, kTrack), List.thumb_row, List.right, List.reversed_frame);
      }
      screen_detail::MoveCursor(thumb, List.right);
      PrintColor(std::string(1, kThumb), call.scheme.FrameColor);
      List.thumb_row = At(thumb);
    }
  }
  screen_detail::MoveCursor(h, List.left + 1);
}

void RedrawStep(const Call& call) {
  if (call.selection <= call.offset) call.offset = At(call.selection - 1);
  if (call.offset + List.visible < call.selection) call.offset = At(call.selection - List.visible);
  screen_detail::MoveCursor(List.first_row, List.left + 2);
  PrintArray(call.items, At(call.offset + 1), List.visible, 1, call.width, -1, -1);
}

void DrawList(const Call& call, const std::string& title);
void RedrawAfterResize();

// Places the box under the cursor, its items down to row bottom at most
// (a scroll bar when they do not fit); gives the number of items listed,
// up to the last that is not empty.
int32_t PlaceList(const Call& call, int16_t bottom) {
  int32_t n = static_cast<int32_t>(call.items.size()) - 1;
  while (n > 0 && call.items[static_cast<size_t>(n)].empty()) --n;
  List.count = At(n);

  const screen_detail::CellPosition cursor = screen_detail::CursorCell();
  List.first_row = At(cursor.row + 1);
  List.left = cursor.column;
  if (n + List.first_row - 1 < bottom) {
    List.last_row = At(n + List.first_row - 1);
    List.scroll_bar = false;
  } else {
    List.last_row = At(bottom - 1);
    List.scroll_bar = true;
  }
  List.visible = At(List.last_row - List.first_row + 1);
  List.right = At(List.left + call.width + 3);
  List.reversed_frame = ReversedFrame(call.scheme.FrameColor);
  List.area_top = Layout().area_top;
  List.area_left = Layout().area_left;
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
  if (call.offset + List.visible < call.selection) call.offset = At(call.selection - List.visible);

  MakeSeparators(call, n);
  DrawList(call, title);
  // What the list is drawn again from after a resize.
  List.items = call.items;
  List.width = call.width;
  List.scheme = call.scheme;
  List.title = title;
  List.redraw = std::make_shared<PopupRedraw>(RedrawAfterResize);
}

// Saves what lies under the list's place and draws it there.
void DrawList(const Call& call, const std::string& title) {
  SaveRegion(At(List.first_row - 2), List.left, At(List.last_row + 2), At(List.right + 2),
             List.background);
  List.has_background = true;

  const std::string edge_fill(static_cast<size_t>(call.width + 2), '\xCD');
  PrintAt(title, At(List.first_row - 2), List.left, call.scheme.BarColor);
  PrintAt("\xC9" + edge_fill + "\xBB", At(List.first_row - 1), List.left, call.scheme.FrameColor);
  for (int32_t row = List.first_row; row <= List.last_row; ++row) {
    const int32_t j = call.offset + (row - List.first_row + 1);
    std::string item = Item(call, j).substr(0, static_cast<size_t>(call.width + 1));
    item.resize(static_cast<size_t>(call.width + 1), ' ');
    PrintAt("\xBA ", At(row), List.left, call.scheme.FrameColor);
    PrintAt(item, At(row), At(List.left + 2), call.scheme.TextColor);
    if (!List.scroll_bar) {
      PrintAt("\xBA", At(row), List.right, call.scheme.FrameColor);
    } else {
      const char bar = row == List.first_row  ? kArrowUp
                       : row == List.last_row ? kArrowDown
                                              : kTrack;
      PrintAt(std::string(1, bar), At(row), List.right, List.reversed_frame);
    }
  }
  PrintAt("\xC8" + edge_fill + "\xBC", At(List.last_row + 1), List.left, call.scheme.FrameColor);
  PaintRegion(List.first_row, At(List.right + 1), At(List.last_row + 1), At(List.right + 2),
              kShadowAttribute);
  PaintRegion(At(List.last_row + 2), At(List.left + 2), At(List.last_row + 2), At(List.right + 2),
              kShadowAttribute);

  List.highlight_row = 0;
  List.thumb_row = 0;
  HighlightStep(call);
}

// The open list moved with the 80x25 area and drawn again there, as it was.
void RedrawAfterResize() {
  const int16_t down = At(Layout().area_top - List.area_top);
  const int16_t right = At(Layout().area_left - List.area_left);
  List.area_top = Layout().area_top;
  List.area_left = Layout().area_left;
  List.first_row = At(List.first_row + down);
  List.last_row = At(List.last_row + down);
  List.left = At(List.left + right);
  List.right = At(List.right + right);
  List.remembered_cursor.row = At(List.remembered_cursor.row + down);
  List.remembered_cursor.column = At(List.remembered_cursor.column + right);
  const Call call{List.items, List.selection, List.offset, List.width, List.scheme};
  DrawList(call, List.title);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void TypeAhead(const Call& call, char upper, char lower) {
  const int32_t n = List.count;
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
  if (call.offset + List.visible < j) {
    call.offset = At(j - List.visible);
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
      if (h == List.first_row) call.offset = At(call.offset - 1);
    } while (call.selection > 1 && IsSeparator(call, call.selection));
    RedrawStep(call);
  } else if (!List.scroll_bar) {
    call.selection = List.count;
  }
}

void MoveDown(const Call& call, int32_t h) {
  if (call.selection < List.count) {
    do {
      call.selection = At(call.selection + 1);
      if (h == List.last_row) call.offset = At(call.offset + 1);
    } while (call.selection < List.count && IsSeparator(call, call.selection));
    RedrawStep(call);
  } else if (!List.scroll_bar) {
    call.selection = 1;
  }
}

enum class Outcome { kGoOn, kReturn };

// Handles one extended key (its scan code).
Outcome ExtendedKey(const Call& call, uint8_t scan, int16_t& action) {
  const int32_t h = List.highlight_row;
  const int32_t v = List.visible;
  const int32_t n = List.count;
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
        call.selection = At(call.offset + (h - List.first_row + 1));
        RedrawStep(call);
      }
      break;
    case kScanPgDn:
      call.offset = At(call.offset + 2 * v < n ? call.offset + v : n - v);
      call.selection = At(call.offset + (h - List.first_row + 1));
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
      List.remembered_cursor = screen_detail::CursorCell();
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
    screen_detail::MoveCursor(List.remembered_cursor.row, List.remembered_cursor.column);
    action = kPickModal;
  }
  if (action != kPickModal) action = kPickStep;

  // What a resize draws the list again from.
  const auto keep = [&] {
    List.selection = selection;
    List.offset = offset;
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

void ResetPickListState() { List = PickListStateRecord{}; }

}  // namespace porteye
