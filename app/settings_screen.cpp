#include "app/settings_screen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "app/cursor.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "app/title_screen.h"
#include "config/capture_log.h"
#include "config/config_state.h"
#include "config/config_string.h"
#include "platform/machine.h"
#include "screen/layout.h"
#include "screen/message_box.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/port_setup.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

constexpr int16_t kFirstRow = 7;
constexpr int16_t kAddressRow = 8;
constexpr int16_t kIrqRow = 9;
constexpr int16_t kBaudRow = 10;
constexpr int16_t kLastRow = 15;
constexpr int16_t kLabelColumn = 24;
constexpr int16_t kLabelCells = 23;
constexpr int16_t kValueColumn = 49;
constexpr int16_t kOtherPort = 5;

// The form's rows and columns are those of the 80x25 area; these give the
// screen's.
int16_t R(int32_t row) { return Layout().AreaRow(row); }
int16_t C(int32_t column) { return Layout().AreaColumn(column); }

const std::array<const char*, 9> kLabels = {
    " COMMUNICATIONS PORT  ", "  Port Address (Hex)  ", "  Interrupt Request#  ",
    " BAUD RATE            ", " PARITY               ", " NUMBER OF DATA BITS  ",
    " NUMBER OF STOP BITS  ", " FLOW CONTROL PROTOCOL", " FILE LOGGING ENABLED?"};

const char kHelpText[] =
    "Select parameters with up or down arrow keys. Scroll choices with right and left arrow "
    "keys. Press ENTER to save current parameter settings. Press ESCAPE to abort.";
const char kAddressHelpText[] =
    "Enter the base port address in hexidecimal for the required serial adapter.";
const char kWarningText[] =
    "WARNING! This PC is not equipped with the selected serial port. Please select a valid "
    "serial port.";

template <size_t N>
const std::string& LabelAt(const std::array<std::string, N>& table, int16_t index) {
  static const std::string none;
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : none;
}

// A rate's value on the screen: a listed rate's name, another rate's
// number, seven cells either way (the longest number's).
std::string RateText(int32_t rate) {
  const int16_t index = BaudIndexOf(rate);
  std::string text =
      index != 0 ? Tables.BaudNames[static_cast<size_t>(index)] : std::to_string(rate);
  text.resize(7, ' ');
  return text;
}

// The settings screen's state while it is open.
struct SettingsForm {
  PortSettingsRecord work;
  int32_t configured_rate = 0;  // the rate in effect when the screen opened
  int16_t row = kFirstRow;

  std::string ValueText(int16_t value_row) const {
    switch (value_row) {
      case 7:
        return LabelAt(Tables.PortNames, work.port);
      case 8:
        return LabelAt(Tables.PortAddresses, work.port);
      case 9:
        return LabelAt(Tables.PortIrqs, work.port);
      case 10:
        return RateText(work.baud_rate);
      case 11:
        return LabelAt(Tables.ParityNames, work.parity_index);
      case 12:
        return LabelAt(Tables.DataBitsNames, work.data_bits);
      case 13:
        return LabelAt(Tables.StopBitsNames, work.stop_bits);
      case 14:
        return LabelAt(Tables.FlowNames, work.flow_index);
      default:
        return LabelAt(Tables.YesNoNames, work.logging);
    }
  }

  void ShowValue(int16_t value_row) const {
    PrintAt(ValueText(value_row), R(value_row), C(kValueColumn), Tables.ColorScheme.FrameColor);
  }

  // Prints the current row's label cells again in the colour.
  void PaintLabel(int16_t color) const {
    std::string cells;
    for (int16_t column = kLabelColumn; column < kLabelColumn + kLabelCells; ++column) {
      cells.push_back(static_cast<char>(ReadCellChar(R(row), C(column))));
    }
    PrintAt(cells, R(row), C(kLabelColumn), color);
  }

  bool StandardPort() const { return work.port >= 1 && work.port <= 4; }

  void ChangeChoice(int16_t delta);
  void MoveRow(const platform::KeyString& key);
};

void SettingsForm::ChangeChoice(int16_t delta) {
  switch (row) {
    case 7:
      work.port = StepRing(work.port, delta, 1, 5);
      work.irq = static_cast<int16_t>(ReadNumber(Tables.PortIrqs[work.port]));
      work.base_address = ParseHex(Tables.PortAddresses[work.port]);
      ShowValue(7);
      ShowValue(8);
      ShowValue(9);
      return;
    case 9:
      work.irq = StepIrq(static_cast<int16_t>(ReadNumber(Tables.PortIrqs[kOtherPort])), delta);
      Tables.PortIrqs[kOtherPort] = std::to_string(work.irq) + " ";
      break;
    case 10:
      work.baud_rate = StepRate(work.baud_rate, delta, configured_rate);
      break;
    case 11:
      work.parity_index = StepRing(work.parity_index, delta, 1, 5);
      break;
    case 12:
      work.data_bits = StepRing(work.data_bits, delta, 5, 8);
      break;
    case 13:
      work.stop_bits = StepRing(work.stop_bits, delta, 1, 2);
      break;
    case 14:
      work.flow_index = StepRing(work.flow_index, delta, 0, 2);
      break;
    case 15:
      work.logging = StepRing(work.logging, delta, 0, 1);
      break;
    default:
      return;
  }
  ShowValue(row);
}

void SettingsForm::MoveRow(const platform::KeyString& key) {
  PaintLabel(Tables.ColorScheme.TextColor);
  if (key == KeyTable.Up) {
    row = row == kFirstRow ? kLastRow : static_cast<int16_t>(row - 1);
    if (row == kIrqRow && StandardPort()) row = kFirstRow;
    return;
  }
  if (key == KeyTable.Down) {
    row = row == kLastRow ? kFirstRow : static_cast<int16_t>(row + 1);
    if (row == kAddressRow && StandardPort()) row = kBaudRow;
    return;
  }
  const char letter =
      key.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))) : '\0';
  if (key == KeyTable.Home || key == KeyTable.PgUp || letter == 'C') {
    row = 7;
  } else if (key == KeyTable.End || key == KeyTable.PgDn || letter == 'T') {
    row = 15;
  } else if (letter == 'B') {
    row = 10;
  } else if (letter == 'N') {
    row = row == 12 ? 13 : 12;
  } else if (letter == 'P') {
    row = 11;
  } else if (letter == 'F') {
    row = 14;
  }
}

void DrawSettings(const SettingsForm& form) {
  for (int16_t i = 0; i < static_cast<int16_t>(kLabels.size()); ++i) {
    PrintAt(std::string(kLabels[i]) + " :         ", R(kFirstRow + i), C(kLabelColumn),
            Tables.ColorScheme.TextColor);
  }
  DrawBox(R(6), C(23), R(16), C(57), kBoxDouble, Tables.ColorScheme.FrameColor);
  for (int16_t value_row = kFirstRow; value_row <= kLastRow; ++value_row) form.ShowValue(value_row);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Enter: refuses a port without a UART (returns the key the warning ended
// with, Enter turned into no key), or stores the settings and returns Enter.
platform::KeyString CheckAndStore(const SettingsForm& form) {
  if (UartPresent(form.work.base_address) == 0 ||
      (form.work.port == kOtherPort && IsBlank(Tables.PortAddresses[kOtherPort]))) {
    MoveCursor(R(13), CursorAt().column);
    Pc().console->Beep();
    Pc().console->Beep();
    MessageBox(kWarningText, 50, Tables.ColorScheme);
    platform::KeyString key = WaitKey();
    MessageBox("", 50, Tables.ColorScheme);
    return key == KeyTable.Esc ? key : platform::KeyString();
  }
  Settings.PortSettings = form.work;
  Settings.CurrentLineParams = LineParamsFrom(Settings.PortSettings);
  NoteModemOutputs(SetupPort(Settings.PortSettings.base_address, Settings.PortSettings.irq,
                             Settings.CurrentLineParams));
  OpenCaptureLog();
  return KeyTable.Enter;
}

// The address field of the other port; returns the key that left it.
platform::KeyString EditAddress(SettingsForm& form) {
  MoveCursor(R(10), CursorAt().column);
  MessageBox(kAddressHelpText, 43, Tables.ColorScheme);
  std::string exit_keys = KeyTable.Up + KeyTable.Down + KeyTable.Enter + KeyTable.Esc + KeyTable.F1;
  EditField(kAddressRow, kValueColumn, 3, "1234567890ABCDEF", Tables.PortAddresses[kOtherPort],
            exit_keys);
  MessageBox("", 43, Tables.ColorScheme);
  PrintAt(Tables.PortAddresses[kOtherPort], R(kAddressRow), C(kValueColumn),
          Tables.ColorScheme.FrameColor);
  form.work.base_address = ParseHex(Tables.PortAddresses[kOtherPort]);
  return exit_keys;
}

void RunSettingsLoop(SettingsForm& form) {
  platform::KeyString key;
  while (key != KeyTable.Enter && key != KeyTable.Esc) {
    form.PaintLabel(Tables.ColorScheme.HighlightColor);
    if (form.row == kAddressRow) {
      key = EditAddress(form);
    } else {
      ShowCursorAt(R(form.row), C(25));
      key = ReadNextKey();
    }
    if (key == KeyTable.F1) {
      Pc().console->Beep();
    } else if (key == KeyTable.Enter) {
      key = CheckAndStore(form);
    } else if (key == KeyTable.Right || key == KeyTable.Left) {
      form.ChangeChoice(key == KeyTable.Right ? 1 : -1);
    } else {
      form.MoveRow(key);
    }
  }
}

}  // namespace

int16_t StepRing(int16_t value, int16_t delta, int16_t low, int16_t high) {
  const int32_t next = static_cast<int32_t>(value) + delta;
  if (next > high) return low;
  if (next < low) return high;
  return static_cast<int16_t>(next);
}

std::vector<int32_t> RateRing(int32_t configured_rate) {
  std::vector<int32_t> ring(kBaudRates.begin() + 1, kBaudRates.end());
  if (BaudIndexOf(configured_rate) == 0 && configured_rate >= kSlowestRate &&
      configured_rate <= kFastestRate) {
    ring.insert(std::upper_bound(ring.begin(), ring.end(), configured_rate), configured_rate);
  }
  return ring;
}

int32_t StepRate(int32_t rate, int16_t delta, int32_t configured_rate) {
  const std::vector<int32_t> ring = RateRing(configured_rate);
  const auto found = std::lower_bound(ring.begin(), ring.end(), rate);
  const int16_t last = static_cast<int16_t>(ring.size() - 1);
  // A rate not in the ring steps from the place it would have.
  int16_t at = static_cast<int16_t>(found - ring.begin());
  if (found == ring.end() || *found != rate) at = static_cast<int16_t>(delta > 0 ? at - 1 : at);
  return ring[static_cast<size_t>(StepRing(at, delta, 0, last))];
}

bool OfferOtherPort(int16_t base_address, int16_t irq) {
  for (int16_t port = 1; port < kOtherPort; ++port) {
    if (ParseHex(Tables.PortAddresses[static_cast<size_t>(port)]) == base_address) return false;
  }
  Tables.PortAddresses[kOtherPort] = AddressText(base_address);
  Tables.PortIrqs[kOtherPort] = std::to_string(irq) + " ";
  return true;
}

int16_t StepIrq(int16_t irq, int16_t delta) {
  const std::string refused = " 0 1 6 8 9 14 ";
  auto wrap = [](int32_t n) -> int32_t { return n > 15 ? 2 : n < 2 ? 15 : n; };
  int32_t n = static_cast<int32_t>(irq) + delta;
  for (int guard = 0; guard < 32; ++guard) {
    const std::string text = (n >= 0 ? " " : "") + std::to_string(n);
    if (refused.find(text) == std::string::npos) break;
    n = wrap(n + delta);
  }
  return static_cast<int16_t>(wrap(n));
}

void SettingsScreen() {
  SavedRegion saved;
  const auto save = [&saved] { SaveRegion(R(1), C(1), R(25), C(80), saved); };
  save();
  const CursorCell noted = CursorAt();
  SettingsForm form;
  form.work = Settings.PortSettings;
  form.configured_rate = form.work.baud_rate;
  HideCursor();
  DrawSettings(form);
  const auto shadow = [] {
    PaintRegion(R(7), C(58), R(17), C(59), 0x08);
    PaintRegion(R(17), C(25), R(17), C(59), 0x08);
  };
  // After a resize: what the form covers saved anew, the form drawn at its
  // new place, its current row lit.
  const PopupRedraw redraw([&] {
    save();
    DrawSettings(form);
    if (Config.ViewOnly == 0) {
      shadow();
      form.PaintLabel(Tables.ColorScheme.HighlightColor);
      ShowCursorAt(R(form.row), C(25));
    }
  });
  if (Config.ViewOnly != 0) {
    WaitKey();
  } else {
    MoveCursor(R(18), CursorAt().column);
    MessageBox(kHelpText, 50, Tables.ColorScheme);
    shadow();
    RunSettingsLoop(form);
    MessageBox("", 50, Tables.ColorScheme);
  }
  RestoreRegion(R(1), C(1), R(25), C(80), saved);
  ShowStatusLine();
  ShowCursorAt(noted);
}

void EditField(int16_t row, int16_t column, int16_t length, const std::string& allowed,
               std::string& text, std::string& exit_keys) {
  const size_t n = static_cast<size_t>(length);
  const size_t begin = text.find_first_not_of(' ');
  text =
      begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  text.resize(n, ' ');
  PrintAt(text, R(row), C(column), Tables.ColorScheme.BarColor);
  ShowCursorAt(R(row), C(column));
  size_t p = 1;
  for (;;) {
    platform::KeyString key = ReadNextKey();
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 32);
    if ((key.size() == 2 || static_cast<uint8_t>(key[0]) < 32) &&
        exit_keys.find(key) != std::string::npos) {
      exit_keys = key;
      return;
    }
    const size_t typed_end =
        text.find_last_not_of(' ') == std::string::npos ? 0 : text.find_last_not_of(' ') + 1;
    const std::string& accepted = p == n ? std::string("08") : allowed;
    if (key.size() == 1 && p <= n && accepted.find(key) != std::string::npos) {
      text[p - 1] = key[0];
      ++p;
    }
    if (key == KeyTable.Right && p <= typed_end) ++p;
    if (key == KeyTable.End) p = typed_end + 1;
    if (key == KeyTable.Home) p = 1;
    if (key == KeyTable.Del && p <= n) {
      text.erase(p - 1, 1);
      text.push_back(' ');
    }
    if (key == KeyTable.Backspace && p > 1) {
      text.erase(p - 2, 1);
      text.push_back(' ');
      --p;
    }
    if (key == KeyTable.Left && p > 0) --p;
    if (p < 1) p = 1;
    if (p > n) p = n;
    PrintAt(text, R(row), C(column), Tables.ColorScheme.BarColor);
    ShowCursorAt(R(row), C(column + static_cast<int32_t>(p) - 1));
  }
}

}  // namespace porteye
