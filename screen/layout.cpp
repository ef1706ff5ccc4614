#include "screen/layout.h"

#include <algorithm>
#include <vector>

#include "platform/machine.h"

namespace porteye {

LayoutStateRecord LayoutState;

namespace {

// The size of the mode in effect, from the BIOS data area.
ScreenLayout LayoutOfMode() {
  platform::TextVideo& video = *platform::Pc().video;
  return LayoutFor(video.GetVideoMode().columns, video.RowsLessOne() + 1);
}

}  // namespace

ScreenLayout LayoutFor(int32_t columns, int32_t rows) {
  const auto at = [](int32_t value) { return static_cast<int16_t>(value); };
  columns = std::max<int32_t>(columns, kAreaColumns);
  rows = std::max<int32_t>(rows, kAreaRows - 1);
  ScreenLayout layout;
  layout.columns = at(columns);
  layout.rows = at(rows);
  layout.window_top = 4;
  layout.window_bottom = at(rows - 5);
  layout.output_top = at(rows - 4);
  layout.output_bottom = at(rows - 2);
  layout.legend_top = at(rows - 1);
  // Counted from the right edge, where they end at 80 columns.
  layout.bytes_label_column = at(columns - 24);
  layout.count_column = at(columns - 9);
  // Centred; a screen one row short loses the area's top row, where no
  // pop-up but the title screen's frame has anything.
  const int32_t spare_rows = rows - kAreaRows;
  layout.area_top = at(spare_rows >= 0 ? spare_rows / 2 : -((1 - spare_rows) / 2));
  layout.area_left = at((columns - kAreaColumns) / 2);
  return layout;
}

const ScreenLayout& Layout() {
  if (!LayoutState.taken) return TakeLayout();
  return LayoutState.layout;
}

const ScreenLayout& TakeLayout() {
  LayoutState.layout = LayoutOfMode();
  LayoutState.taken = true;
  return LayoutState.layout;
}

void SetScreenRedraw(std::function<void()> redraw) {
  LayoutState.screen_redraw = std::move(redraw);
}

PopupRedraw::PopupRedraw(std::function<void()> redraw) : redraw_(std::move(redraw)) {
  LayoutState.popups.push_back(&redraw_);
}

PopupRedraw::~PopupRedraw() {
  std::vector<const std::function<void()>*>& popups = LayoutState.popups;
  const auto it = std::find(popups.begin(), popups.end(), &redraw_);
  if (it != popups.end()) popups.erase(it);
}

bool FollowScreenSize() {
  const ScreenLayout now = LayoutOfMode();
  // Nothing laid out yet has nothing to draw again.
  const bool drawn = LayoutState.taken;
  if (drawn && now.columns == LayoutState.layout.columns && now.rows == LayoutState.layout.rows) {
    return false;
  }
  LayoutState.layout = now;
  LayoutState.taken = true;
  if (!drawn) return false;
  if (LayoutState.screen_redraw) LayoutState.screen_redraw();
  // A copy: a pop-up's redraw does not open or close pop-ups, but the
  // list stays whole whatever it does.
  const std::vector<const std::function<void()>*> popups = LayoutState.popups;
  for (const std::function<void()>* redraw : popups) (*redraw)();
  return true;
}

void ResetLayoutState() { LayoutState = LayoutStateRecord{}; }

}  // namespace porteye
