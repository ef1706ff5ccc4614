#include "screen/ascii_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/machine.h"
#include "screen/cell_access.h"
#include "screen/layout.h"
#include "screen/pick_list.h"
#include "shared/tables.h"

namespace porteye {

namespace {

constexpr int16_t kLeftmostColumn = 1;
constexpr int16_t kRightmostColumn = 55;
constexpr size_t kEntryLength = 20;
const std::string kChartTitle = "  ASCII  CHAR  CONTROL  ";
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
const std::string kF1("\0\x3B", 2);
const std::string kLeft("\0\x4B", 2);
const std::string kRight("\0\x4D", 2);

std::string Entry(int32_t code) {
  std::string entry(kEntryLength, ' ');
  const std::string digits = std::to_string(code);
  entry.replace(4 - digits.size(), digits.size(), digits);
  entry[9] = static_cast<char>(code);
  if (code < 32 && Tables.ControlCodeNames.size() >= 3 * static_cast<size_t>(code) + 3) {
    entry.replace(14, 3, Tables.ControlCodeNames.substr(3 * static_cast<size_t>(code), 3));
  }
  return entry;
}

// The starting code a preset result text names: its number rounded, 0 when
// it is no number, kept to the codes the chart lists.
int16_t PresetCode(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(value)) return 0;
  const double rounded = std::floor(value + 0.5);
  if (rounded < 0) return 0;
  if (rounded > 255) return 255;
  return static_cast<int16_t>(rounded);
}

}  // namespace

std::vector<std::string> ChartEntries(int16_t preset) {
  std::vector<std::string> entries(257);
  const size_t shift = preset != 0 ? 1 : 0;
  for (int32_t code = 0; code < 256; ++code)
    entries[static_cast<size_t>(code) + shift] = Entry(code);
  return entries;
}

void AsciiChart(int16_t top, int16_t& column, int16_t bottom, std::string& result, int16_t preset) {
  // The rows and the column count in the 80x25 area; the chart moves over
  // the whole width of the screen. A column off its range would put the
  // box off the screen.
  const auto leftmost = [] { return static_cast<int16_t>(kLeftmostColumn - Layout().area_left); };
  const auto rightmost = [] {
    return static_cast<int16_t>(kRightmostColumn + Layout().columns - kAreaColumns -
                                Layout().area_left);
  };
  column = std::clamp(column, leftmost(), rightmost());
  std::vector<std::string> entries = ChartEntries(preset);
  const screen_detail::CellPosition remembered = screen_detail::CursorCell();
  const auto place = [&] {
    screen_detail::MoveCursor(Layout().AreaRow(top), Layout().AreaColumn(column));
  };
  place();

  int16_t selection = preset != 0 ? static_cast<int16_t>(PresetCode(result) + 1) : 0;
  int16_t offset = 0;
  int16_t action = kPickModal;
  int16_t list_bottom = bottom;
  std::string key;
  do {
    int16_t width = 0;
    list_bottom = Layout().AreaRow(bottom);
    PickList(entries, selection, offset, width, list_bottom, key, action, Tables.ColorScheme,
             kChartTitle);
    if (key == kF1) platform::Pc().console->Beep();
    column = std::clamp(column, leftmost(), rightmost());
    if (key == kRight && column < rightmost()) {
      ++column;
      action = kPickModal;
    } else if (key == kLeft && column > leftmost()) {
      --column;
      action = kPickModal;
    }
    place();
  } while (key != kEnter && key != kEsc);

  screen_detail::MoveCursor(remembered.row, remembered.column);
  if (preset != 0) --selection;
  result = key == kEnter ? std::string(1, static_cast<char>(selection)) : std::string();
}

}  // namespace porteye
