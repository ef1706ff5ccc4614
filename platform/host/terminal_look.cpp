#include "platform/host/terminal_look.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host/frame_writer.h"

namespace porteye::platform::host {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// onto the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {kAnsiBlack, kAnsiBlue,    kAnsiGreen,  kAnsiCyan,
                              kAnsiRed,   kAnsiMagenta, kAnsiYellow, kAnsiWhite};

// Euclidean distance squared of two RRGGBBh colours.
uint32_t Distance(uint32_t a, uint32_t b) {
  uint32_t sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

// The colour of entry `index` (16 to 255) of the 256-colour palette.
uint32_t Color256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  constexpr uint32_t kLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  const int n = index - 16;
  return kLevels[n / 36] << 16 | kLevels[n / 6 % 6] << 8 | kLevels[n % 6];
}

// The PC colour `color` (0-15) as the terminal's colour number or value.
int32_t TerminalColor(int color, int colors) {
  const uint32_t rgb = kVgaPalette[static_cast<size_t>(color & 15)];
  if (colors >= kDirectColors) return static_cast<int32_t>(rgb);
  static const std::array<int, 16> nearest = [] {
    std::array<int, 16> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = Nearest256Color(kVgaPalette[i]);
    return table;
  }();
  return nearest[static_cast<size_t>(color & 15)];
}

}  // namespace

int Nearest256Color(uint32_t rgb) {
  int best = 16;
  for (int index = 17; index < 256; ++index) {
    if (Distance(Color256(index), rgb) < Distance(Color256(best), rgb)) best = index;
  }
  return best;
}

TerminalLook LookOf(uint8_t attribute, int colors) {
  const uint8_t foreground = attribute & 0x0F;
  const uint8_t background = (attribute >> 4) & 0x07;
  TerminalLook look;
  look.blink = (attribute & 0x80) != 0;
  if (colors <= 0) {
    // Monochrome: a light background is reverse video, foreground 1 on
    // black underlines, the intensity bit is bold.
    look.reverse = background != 0;
    look.underline = background == 0 && (foreground & 7) == 1;
    look.bold = (foreground & 8) != 0;
    return look;
  }
  if (colors >= 256) {
    look.foreground = TerminalColor(foreground, colors);
    look.background = TerminalColor(background, colors);
  } else if (colors >= 16) {
    look.foreground = kPcToAnsi[foreground & 7] + (foreground & 8);
    look.background = kPcToAnsi[background];
  } else {
    look.foreground = kPcToAnsi[foreground & 7];
    look.background = kPcToAnsi[background];
    look.bold = (foreground & 8) != 0;
  }
  return look;
}

}  // namespace porteye::platform::host
