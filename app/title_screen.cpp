#include "app/title_screen.h"

#include <cassert>

#include "app/cursor.h"
#include "platform/machine.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

constexpr char kFullBlock = '\xDB';
constexpr char kUpperHalf = '\xDF';
constexpr char kLowerHalf = '\xDC';
constexpr char kDegree = '\xF8';

// Each band is drawn as 14 rows of half-cell pixels; two pixel rows make one
// text row (both set: full block, the upper one: upper half, the lower one:
// lower half).
using PixelBand = std::array<const char*, 2 * kBannerRows>;

// P O R T, each letter 11 pixels wide, 3 apart.
constexpr PixelBand kTopPixels = {
    "#########.......#######.....#########.....###########",
    "##########.....#########....##########....###########",
    "##......###...###.....###...##......###.......###....",
    "##.......##...##.......##...##.......##.......###....",
    "##.......##...##.......##...##.......##.......###....",
    "##......###...##.......##...##......###.......###....",
    "##########....##.......##...##########........###....",
    "#########.....##.......##...#########.........###....",
    "##............##.......##...##....###.........###....",
    "##............##.......##...##.....###........###....",
    "##............##.......##...##......###.......###....",
    "##............###.....###...##.......##.......###....",
    "##.............#########....##.......##.......###....",
    "##..............#######.....##.......##.......###....",
};

// E Y E, centred.
constexpr PixelBand kBottomPixels = {
    ".......###########...##.......##...###########.......",
    ".......###########...###.....###...###########.......",
    ".......##.............###...###....##................",
    ".......##..............###.###.....##................",
    ".......##...............#####......##................",
    ".......##................###.......##................",
    ".......#########.........###.......#########.........",
    ".......#########.........###.......#########.........",
    ".......##................###.......##................",
    ".......##................###.......##................",
    ".......##................###.......##................",
    ".......##................###.......##................",
    ".......###########.......###.......###########.......",
    ".......###########.......###.......###########.......",
};

std::array<std::string, kBannerRows> RenderBand(const PixelBand& pixels) {
  std::array<std::string, kBannerRows> rows;
  for (int row = 0; row < kBannerRows; ++row) {
    const std::string upper = pixels[2 * row];
    const std::string lower = pixels[2 * row + 1];
    std::string text(kBannerWidth, ' ');
    for (int column = 0; column < kBannerWidth; ++column) {
      const bool up = column < static_cast<int>(upper.size()) && upper[column] == '#';
      const bool down = column < static_cast<int>(lower.size()) && lower[column] == '#';
      text[column] = up && down ? kFullBlock : up ? kUpperHalf : down ? kLowerHalf : ' ';
    }
    rows[row] = text;
  }
  return rows;
}

const char kTitleLine[] = "A Serial Port Monitoring Program  Ver.3.1 ";
const char kPrompt[] = "\xB4 Strike Any Key to Continue or ESC to Return to DOS \xC3";

}  // namespace

const std::array<std::string, kBannerRows> TitleBannerTop = RenderBand(kTopPixels);
const std::array<std::string, kBannerRows> TitleBannerBottom = RenderBand(kBottomPixels);

bool TitleScreen() {
  // The title in the 80x25 area, centred on a screen of any size; drawn
  // again there after a resize.
  const auto draw = [] {
    const int16_t color = Tables.ColorScheme.TitleColor;
    const auto r = [](int32_t row) { return Layout().AreaRow(row); };
    const auto c = [](int32_t column) { return Layout().AreaColumn(column); };
    HideCursor();
    Pc().console->SetColor(Tables.ColorScheme.TitleForeground, Tables.ColorScheme.TitleBackground);
    Pc().console->ClearScreen();
    const std::string gap(5, ' ');
    PrintAt(kDegree + gap + TitleBannerTop[0] + gap + kDegree, r(5), c(9), color);
    for (int16_t row = 1; row < kBannerRows; ++row) {
      PrintAt(TitleBannerTop[row], r(5 + row), c(15), color);
    }
    for (int16_t row = 0; row < kBannerRows; ++row) {
      PrintAt(TitleBannerBottom[row], r(13 + row), c(15), color);
    }
    PrintAt(kTitleLine, r(20), c(20), color);
    DrawBox(r(1), c(1), r(25), c(80), kBoxSingle, color);
    DrawBox(r(4), c(8), r(22), c(74), kBoxSingle, color);
    PrintAt(kPrompt, r(25), c(14), color);
  };
  TakeLayout();
  draw();
  const PopupRedraw redraw(draw);
  const platform::KeyString key = WaitKey();
  Pc().console->SetColor(15, 0);
  Pc().console->ClearScreen();
  if (key == KeyTable.Esc) {
    Pc().program_end->End(0);
    return false;
  }
  return true;
}

platform::KeyString WaitKey() {
  while (!Pc().keyboard->ReadKey().empty()) {
  }
  return ReadNextKey();
}

}  // namespace porteye
