#include "app/file_send.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "app/covered_window.h"
#include "app/cursor.h"
#include "config/dos_errors.h"
#include "config/file_services.h"
#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/layout.h"
#include "screen/message_box.h"
#include "screen/pick_list.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/com_driver.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

FileSendRecord FileSend;

void ResetFileSendState() { FileSend = FileSendRecord{}; }

const char* const kProtocolNames[kProtocolCount] = {"Raw", "XMODEM", "XMODEM-1K", "YMODEM",
                                                    "ZMODEM"};

using platform::Pc;

namespace {

// The boxes, inside the receive window.
constexpr int16_t kNameRow = 11;
constexpr int16_t kBoxTop = 8;
constexpr int16_t kBoxBottom = 13;
constexpr int16_t kLeft = 6;
constexpr int16_t kRight = 75;
constexpr int16_t kInside = kRight - kLeft - 1;
constexpr int16_t kNameColumn = kLeft + 8;  // the name's first cell, after "File: "
constexpr size_t kNameField = 60;           // the cells the name shows in, the cursor's after them
// The pick-list of names that match, under the name box.
constexpr int16_t kChoicesTop = kNameRow + 3;
constexpr int16_t kChoicesLeft = kNameColumn;
constexpr int16_t kChoicesBottom = 22;
constexpr size_t kChoiceWidth = 80 - kChoicesLeft - 5;
constexpr size_t kMaxChoices = 32766;
const char kChoicesTitle[] = " Names that match: Enter takes one ";
const platform::KeyString kTab = "\t";
constexpr int16_t kProtocolRow = kNameRow + 1;
constexpr size_t kBoxName = 64;  // the most of a name the boxes show
constexpr size_t kBarCells = 56;
constexpr size_t kBlockBytes = 16384;
// The tick counter's rate, 1193182 / 65536 a second, as a fraction.
constexpr uint64_t kTickNumerator = 1193182;
constexpr uint64_t kTickDenominator = 65536;
constexpr uint32_t kRedrawTicks = 4;  // about four times a second

// The boxes' rows and columns are those of the 80x25 area; these give the
// screen's.
int16_t R(int32_t row) { return Layout().AreaRow(row); }
int16_t C(int32_t column) { return Layout().AreaColumn(column); }

void BoxLine(const std::string& text, int16_t row) {
  std::string line = " " + text;
  line.resize(static_cast<size_t>(kInside), ' ');
  PrintAt(line, R(row), C(kLeft + 1), Tables.ColorScheme.TextColor);
}

void OpenBox(int16_t top, int16_t bottom, const std::string& title) {
  ClearRegion(R(top), C(kLeft), R(bottom), C(kRight), Tables.ColorScheme.TextColor);
  DrawBox(R(top), C(kLeft), R(bottom), C(kRight), kBoxSingle, Tables.ColorScheme.FrameColor);
  PrintAt(title, R(top), C(kLeft + 2), Tables.ColorScheme.FrameColor);
}

// The name being typed in the one-line box: the text, the cursor (an index
// into it), whether the whole text is selected (the last name, shown
// highlighted until a key keeps or replaces it) and the first character
// the field shows.
struct NameField {
  std::string text;
  size_t cursor = 0;
  bool selected = false;
  size_t view = 0;

  // The field holding the name last given, selected (typing replaces it,
  // End or an arrow keeps it), the cursor after it.
  static NameField Remembered(const std::string& name) {
    NameField field;
    field.text = name;
    field.cursor = name.size();
    field.selected = !name.empty();
    return field;
  }

  void Draw() {
    if (cursor < view) view = cursor;
    if (cursor > view + kNameField) view = cursor - kNameField;
    const std::string shown = text.substr(view, kNameField);
    BoxLine("File: " + shown, kNameRow);
    if (selected && !shown.empty()) {
      PrintAt(shown, R(kNameRow), C(kNameColumn), Tables.ColorScheme.HighlightColor);
    }
    ShowCursorAt(R(kNameRow), C(kNameColumn + static_cast<int32_t>(cursor - view)));
  }

  // Drops the selected text, for a key that replaces or deletes it.
  void DropSelected() {
    if (!selected) return;
    text.clear();
    cursor = 0;
    selected = false;
  }
};

// Several names match: the pick-list of them under the name box, receiving
// going on behind it; the one chosen, or empty when ESC closed the list.
std::string PickCompletion(const std::vector<std::string>& choices) {
  std::vector<std::string> items(1);
  size_t longest = 0;
  for (const std::string& choice : choices) {
    if (items.size() > kMaxChoices) break;
    items.push_back(choice);
    longest = std::max(longest, choice.size());
  }
  // The box is at least as wide as its title.
  const size_t narrowest = sizeof(kChoicesTitle) - 1 - 3;
  int16_t width = static_cast<int16_t>(std::clamp(longest, narrowest, kChoiceWidth));
  int16_t selection = 1;
  int16_t offset = 0;
  int16_t bottom = R(kChoicesBottom);
  int16_t action = kPickOpenStep;
  std::string key;
  MoveCursor(R(kChoicesTop), C(kChoicesLeft));
  for (;;) {
    PickList(items, selection, offset, width, bottom, key, action, Tables.ColorScheme,
             kChoicesTitle);
    if (action == kPickDecided || key == KeyTable.Left || key == KeyTable.Right) break;
    if (action == kPickHelp) {
      Pc().console->Beep();
      action = kPickStep;
    }
    if (key.empty()) ReceiveBehindCover();
  }
  action = kPickClose;
  PickList(items, selection, offset, width, bottom, key, action, Tables.ColorScheme, kChoicesTitle);
  if (key != KeyTable.Enter) return "";
  return items[static_cast<size_t>(selection)];
}

// Puts name in place of the text before the cursor, unless the whole would
// be longer than the services take (a beep then).
bool PlaceBeforeCursor(NameField& field, const std::string& name) {
  if (name.size() + (field.text.size() - field.cursor) > kMaxFileName) {
    Pc().console->Beep();
    return false;
  }
  field.text.replace(0, field.cursor, name);
  field.cursor = name.size();
  return true;
}

// Tab: completes the text before the cursor from what its folder holds;
// nothing to complete beeps.
void CompleteAtCursor(NameField& field) {
  const std::string before = field.text.substr(0, field.cursor);
  const NameToComplete split = SplitForCompletion(before);
  const CompletedName completed = CompleteName(before, FileListFolder(split.folder, split.prefix));
  if (completed.choices.empty() && completed.name == before) {
    Pc().console->Beep();
    return;
  }
  if (!PlaceBeforeCursor(field, completed.name) || completed.choices.empty()) return;
  field.Draw();
  const std::string chosen = PickCompletion(completed.choices);
  if (!chosen.empty()) PlaceBeforeCursor(field, split.head + chosen);
}

// The protocol line: every choice from first on, the chosen one in
// brackets and highlighted; the cursor on it while the line is active.
void DrawProtocols(int16_t row, int16_t first, int16_t chosen, bool active) {
  std::string text = "Protocol: ";
  size_t chosen_at = 0;
  for (int16_t i = first; i < kProtocolCount; ++i) {
    if (i == chosen) chosen_at = text.size() + 1;
    text += i == chosen ? "[" : " ";
    text += kProtocolNames[i];
    text += i == chosen ? "]" : " ";
  }
  BoxLine(text, row);
  const int16_t column = C(kLeft + 2 + static_cast<int32_t>(chosen_at));
  PrintAt(kProtocolNames[chosen], R(row), column, Tables.ColorScheme.HighlightColor);
  if (active) ShowCursorAt(R(row), column);
}

// Left and Right on a protocol line: the choice before or after, from
// first to the last.
void StepProtocol(const platform::KeyString& key, int16_t first, int16_t& chosen) {
  if (key == KeyTable.Left && chosen > first) --chosen;
  if (key == KeyTable.Right && chosen < kProtocolCount - 1) ++chosen;
}

// One key for the name field: editing, Tab's completion; false for a key
// it does not take.
bool EditName(NameField& field, const platform::KeyString& key) {
  if (key == kTab) {
    field.selected = false;
    CompleteAtCursor(field);
  } else if (key == KeyTable.Backspace || key == KeyTable.Del) {
    if (field.selected) {
      field.DropSelected();
    } else if (key == KeyTable.Backspace && field.cursor > 0) {
      field.text.erase(--field.cursor, 1);
    } else if (key == KeyTable.Del && field.cursor < field.text.size()) {
      field.text.erase(field.cursor, 1);
    }
  } else if (key == KeyTable.Left || key == KeyTable.Right || key == KeyTable.Home ||
             key == KeyTable.End) {
    field.selected = false;
    if (key == KeyTable.Left && field.cursor > 0) --field.cursor;
    if (key == KeyTable.Right && field.cursor < field.text.size()) ++field.cursor;
    if (key == KeyTable.Home) field.cursor = 0;
    if (key == KeyTable.End) field.cursor = field.text.size();
  } else if (key.size() == 1 && static_cast<uint8_t>(key[0]) >= 0x20) {
    field.DropSelected();
    if (field.text.size() < kMaxFileName) field.text.insert(field.cursor++, 1, key[0]);
  } else {
    return false;
  }
  return true;
}

// Keys that move between a box's name and protocol lines: Down or
// Shift+Tab from the name, Up, Tab or Shift+Tab from the protocol.
bool MovesLine(const platform::KeyString& key, bool on_protocol) {
  if (on_protocol) return key == KeyTable.Up || key == kTab || key == KeyTable.ShiftTab;
  return key == KeyTable.Down || key == KeyTable.ShiftTab;
}

// The name typed into the box, starting from the last one sent (selected:
// typing replaces it, End or an arrow keeps it), and the protocol on the
// line below it; empty when ESC dropped it.
std::string AskName() {
  const char title[] = " Send file: Enter sends, ESC cancels ";
  OpenBox(kNameRow - 1, kProtocolRow + 1, title);
  NameField field = NameField::Remembered(FileSend.last_name);
  bool on_protocol = false;
  int16_t protocol = FileSend.protocol;
  const PopupRedraw redraw([&] {
    OpenBox(kNameRow - 1, kProtocolRow + 1, title);
    DrawProtocols(kProtocolRow, kProtocolRaw, protocol, on_protocol);
    if (!on_protocol) field.Draw();
  });
  for (;;) {
    DrawProtocols(kProtocolRow, kProtocolRaw, protocol, on_protocol);
    if (!on_protocol) field.Draw();
    const platform::KeyString key = WaitKeyBehindCover();
    if (key == KeyTable.Esc) return "";
    if (key == KeyTable.Enter) {
      FileSend.protocol = protocol;
      return field.text;
    }
    if (MovesLine(key, on_protocol)) {
      on_protocol = !on_protocol;
      field.selected = false;
      field.Draw();
    } else if (on_protocol) {
      StepProtocol(key, kProtocolRaw, protocol);
    } else {
      EditName(field, key);
    }
  }
}

// The name as the boxes show it: a long one by its end, so that what is
// said of it still fits.
std::string ShownName(const std::string& name) {
  if (name.size() <= kBoxName) return name;
  return "..." + name.substr(name.size() - (kBoxName - 3));
}

uint32_t Elapsed(uint32_t since) { return Pc().clock->Ticks() - since; }

uint32_t BytesPerSecond(uint32_t sent, uint32_t ticks) {
  if (ticks == 0) return 0;
  return static_cast<uint32_t>(uint64_t{sent} * kTickNumerator / (kTickDenominator * ticks));
}

// What the progress box shows of a running send.
struct Progress {
  std::string name;
  uint32_t total = 0;
  uint32_t sent = 0;
  uint32_t start = 0;  // ticks
  uint32_t drawn = 0;  // ticks at the last whole redraw
  bool held = false;
  bool held_drawn = false;
  std::string rate_text;  // the rate and the time left as last worked out
};

// The count of bytes sent, on every call (the screen then changes with
// each piece, which keeps the machine from idling between them); the bar,
// the rate, the time left and the state a few times a second and at once
// when the hold changes.
void DrawProgress(Progress& progress) {
  if (Elapsed(progress.drawn) >= kRedrawTicks || progress.held != progress.held_drawn ||
      progress.sent == progress.total) {
    const size_t filled =
        progress.total == 0
            ? kBarCells
            : static_cast<size_t>(uint64_t{progress.sent} * kBarCells / progress.total);
    std::string bar(filled, '\xDB');
    bar.resize(kBarCells, '\xB0');
    const uint32_t percent =
        progress.total == 0 ? 100
                            : static_cast<uint32_t>(uint64_t{progress.sent} * 100 / progress.total);
    BoxLine(bar + " " + std::to_string(percent) + "%", kBoxTop + 2);
    const uint32_t rate = BytesPerSecond(progress.sent, Elapsed(progress.start));
    progress.rate_text.clear();
    if (rate != 0) {
      progress.rate_text = "   " + std::to_string(rate) + " bytes/s   " +
                           TimeLeftText(progress.total - progress.sent, rate);
    }
    std::string state = "Sending ... ESC stops";
    if (progress.held) {
      bool is_open = false;
      const bool cts = ComCurrent(is_open).handshake_mode == kHandshakeRtsCts;
      state =
          cts ? "Held off: CTS is low ... ESC stops" : "Held off by the peer's XOFF ... ESC stops";
    }
    BoxLine(state, kBoxTop + 4);
    progress.drawn = Pc().clock->Ticks();
    progress.held_drawn = progress.held;
  }
  BoxLine(std::to_string(progress.sent) + " of " + std::to_string(progress.total) + " bytes" +
              progress.rate_text,
          kBoxTop + 3);
}

// Bytes a piece of the send takes at most: about 1/40 s at the line rate,
// so keys and the box get a look that often.
size_t PieceBytes() {
  const int32_t rate = std::max<int32_t>(Settings.CurrentLineParams.baud_rate, 400);
  return static_cast<size_t>(rate / 400);
}

std::string Failure(const Progress& progress, const std::string& what) {
  return progress.name + " " + what + " after " + std::to_string(progress.sent) + " of " +
         std::to_string(progress.total) + " bytes.";
}

// Sends the open file's blocks; the result's end says how it stopped.
FileSendResult SendBlocks(int16_t handle, Progress& progress) {
  FileSendResult result;
  const size_t piece = PieceBytes();
  std::string block;
  bool waiting = false;
  while (progress.sent < progress.total) {
    block.assign(std::min<size_t>(kBlockBytes, progress.total - progress.sent), '\0');
    FileGet(handle, block);
    if (DosError()) {
      result.end = FileSendEnd::kFailed;
      result.failure =
          Failure(progress, "could not be read (" + FileErrorText(DosErrorCode()) + ")");
      break;
    }
    size_t position = 0;
    while (position < block.size() && result.end == FileSendEnd::kSent) {
      const size_t before = position;
      const std::string_view upto =
          std::string_view(block).substr(0, std::min(block.size(), position + piece));
      const PacedSend sent = ComSendPaced(upto, position, waiting);
      progress.sent += static_cast<uint32_t>(position - before);
      if (sent != PacedSend::kFailed) progress.held = sent == PacedSend::kHeldOff;
      if (progress.held) platform::ReleaseTimeSlice();
      if (sent == PacedSend::kFailed) {
        result.end = FileSendEnd::kFailed;
        result.failure =
            SerialDriver.ComError == kComSendTimeout
                ? Failure(progress, "timed out: the line took no byte for " +
                                        std::to_string(SerialDriver.send_timeout) + " clock ticks,")
                : Failure(progress, "could not be sent: the port is not open");
      }
      DrawProgress(progress);
      ReceiveBehindCover();
      const platform::KeyString key = Pc().keyboard->ReadKey();
      FollowScreenSize();
      if (key == KeyTable.Esc) result.end = FileSendEnd::kStopped;
    }
    if (result.end != FileSendEnd::kSent) break;
  }
  result.sent = progress.sent;
  return result;
}

// A message box until a key, receiving behind it.
void ShowFailure(const std::string& text) {
  MoveCursor(R(kBoxTop), C(8));
  MessageBox(text + " Press any key...", 56, Tables.ColorScheme);
  WaitKeyBehindCover();
  MessageBox("", 56, Tables.ColorScheme);
}

platform::TransferProtocol ProtocolOf(int16_t choice) {
  switch (choice) {
    case kProtocolXmodem:
      return platform::TransferProtocol::kXmodem;
    case kProtocolXmodem1k:
      return platform::TransferProtocol::kXmodem1k;
    case kProtocolYmodem:
      return platform::TransferProtocol::kYmodem;
    default:
      return platform::TransferProtocol::kZmodem;
  }
}

// The progress box of a transfer with a protocol: the name, the bar, the
// bytes done of the size, the rate and the time left, as the program
// reports them (or the bytes carried, where it reports none).
void DrawTransfer(const platform::TransferProgress& progress, uint32_t start, bool cancelling) {
  BoxLine(ShownName(progress.name), kBoxTop + 1);
  const uint64_t size = progress.size;
  const uint64_t done = size != 0 ? std::min(progress.done, size) : progress.done;
  const size_t filled = size == 0 ? 0 : static_cast<size_t>(done * kBarCells / size);
  std::string bar(filled, '\xDB');
  bar.resize(kBarCells, '\xB0');
  BoxLine(size == 0 ? bar : bar + " " + std::to_string(done * 100 / size) + "%", kBoxTop + 2);
  const uint32_t rate =
      BytesPerSecond(static_cast<uint32_t>(std::min<uint64_t>(done, UINT32_MAX)), Elapsed(start));
  std::string figures = std::to_string(done);
  if (size != 0) figures += " of " + std::to_string(size);
  figures += " bytes";
  if (rate != 0) {
    figures += "   " + std::to_string(rate) + " bytes/s";
    if (size != 0) figures += "   " + TimeLeftText(static_cast<uint32_t>(size - done), rate);
  }
  BoxLine(figures, kBoxTop + 3);
  BoxLine(cancelling ? "Cancelling ..." : "ESC cancels", kBoxTop + 4);
}

// Runs a transfer with a protocol under the progress box, the receive
// window covered. What arrives meanwhile goes to the receive history; the
// ring's bytes are taken in as behind any cover. A failure, a missing
// program and refused names are told in a message box.
void RunTransfer(const platform::TransferJob& job) {
  platform::FileTransfers* transfers = Pc().transfers;
  std::string why = "the file transfers are not available here";
  const platform::TransferStart started =
      transfers != nullptr ? transfers->Start(job, why) : platform::TransferStart::kNoProgram;
  if (started != platform::TransferStart::kStarted) {
    if (started == platform::TransferStart::kNoProgram) {
      const std::string package = transfers != nullptr ? transfers->ProgramPackage() : "lrzsz";
      why += ": install the package " + package + ".";
    }
    ShowFailure(why);
    return;
  }
  HideCursor();
  const std::string title = std::string(job.receive ? " Receive file (" : " Send file (") +
                            kProtocolNames[static_cast<int>(job.protocol) + 1] + ") ";
  OpenBox(kBoxTop, kBoxBottom, title);
  const uint32_t start = Pc().clock->Ticks();
  uint32_t drawn = start - kRedrawTicks;
  bool cancelling = false;
  std::string arrived;
  platform::TransferProgress progress;
  const PopupRedraw redraw([&] {
    OpenBox(kBoxTop, kBoxBottom, title);
    DrawTransfer(progress, start, cancelling);
  });
  for (;;) {
    arrived.clear();
    progress = transfers->Poll(arrived);
    if (!arrived.empty()) {
      History.Append(reinterpret_cast<const uint8_t*>(arrived.data()), arrived.size(),
                     Pc().time_of_day->MsOfDay());
    }
    if (progress.state != platform::TransferState::kRunning) break;
    if (Elapsed(drawn) >= kRedrawTicks) {
      DrawTransfer(progress, start, cancelling);
      drawn = Pc().clock->Ticks();
    }
    const platform::KeyString key = Pc().keyboard->ReadKey();
    FollowScreenSize();
    if (key == KeyTable.Esc && !cancelling) {
      cancelling = true;
      transfers->Cancel();
      DrawTransfer(progress, start, cancelling);
    }
    ReceiveBehindCover();
    platform::ReleaseTimeSlice();
  }
  // A cancel is no failure: what the program said of it is not told.
  if (progress.state != platform::TransferState::kCancelled &&
      (progress.state == platform::TransferState::kFailed || !progress.message.empty())) {
    ShowFailure(progress.message + ".");
  }
}

}  // namespace

NameToComplete SplitForCompletion(const std::string& typed) {
  const size_t slash = typed.rfind('/');
  if (slash == std::string::npos) return NameToComplete{"", ".", typed};
  const std::string head = typed.substr(0, slash + 1);
  return NameToComplete{head, head, typed.substr(slash + 1)};
}

CompletedName CompleteName(const std::string& typed,
                           const std::vector<platform::FolderEntry>& entries) {
  const NameToComplete split = SplitForCompletion(typed);
  // Names beginning with "." only when the prefix does, as a shell lists them.
  const bool hidden = !split.prefix.empty() && split.prefix[0] == '.';
  std::vector<std::string> matches;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.name.compare(0, split.prefix.size(), split.prefix) != 0) continue;
    if (!hidden && !entry.name.empty() && entry.name[0] == '.') continue;
    matches.push_back(entry.folder ? entry.name + "/" : entry.name);
  }
  CompletedName completed{typed, {}};
  if (matches.empty()) return completed;
  if (matches.size() == 1) {
    completed.name = split.head + matches[0];
    return completed;
  }
  // As far as every match agrees, then the list to choose from.
  size_t common = matches[0].size();
  for (const std::string& match : matches) {
    size_t same = 0;
    while (same < common && same < match.size() && match[same] == matches[0][same]) ++same;
    common = same;
  }
  completed.name = split.head + matches[0].substr(0, std::max(common, split.prefix.size()));
  completed.choices = std::move(matches);
  return completed;
}

std::string TimeLeftText(uint32_t remaining, uint32_t bytes_per_second) {
  if (bytes_per_second == 0) return "";
  const uint32_t seconds = (remaining + bytes_per_second - 1) / bytes_per_second;
  const std::string tens = seconds % 60 < 10 ? "0" : "";
  return std::to_string(seconds / 60) + ":" + tens + std::to_string(seconds % 60) + " left";
}

FileSendResult SendFileNamed(const std::string& name) {
  FileSendResult result;
  int16_t handle = -1;
  FileOpenForReading(name, handle);
  uint32_t total = 0;
  if (!DosError()) total = FileSize(handle);
  if (DosError()) {
    const int16_t error = DosErrorCode();
    if (handle != -1) FileClose(handle);
    result.end = FileSendEnd::kFailed;
    result.failure = ShownName(name) + " could not be opened: " + FileErrorText(error) + ".";
    return result;
  }
  HideCursor();
  OpenBox(kBoxTop, kBoxBottom, " Send file ");
  Progress progress;
  progress.name = ShownName(name);
  progress.total = total;
  progress.start = Pc().clock->Ticks();
  progress.drawn = progress.start - kRedrawTicks;
  BoxLine(progress.name, kBoxTop + 1);
  DrawProgress(progress);
  const PopupRedraw redraw([&] {
    OpenBox(kBoxTop, kBoxBottom, " Send file ");
    BoxLine(progress.name, kBoxTop + 1);
    progress.drawn = Pc().clock->Ticks() - kRedrawTicks;
    DrawProgress(progress);
  });
  result = SendBlocks(handle, progress);
  FileClose(handle);
  return result;
}

void SendFile() {
  CoverReceiveWindow();
  const std::string name = AskName();
  if (!name.empty()) {
    FileSend.last_name = name;
    if (FileSend.protocol == kProtocolRaw) {
      const FileSendResult result = SendFileNamed(name);
      if (result.end == FileSendEnd::kFailed) ShowFailure(result.failure);
    } else {
      platform::TransferJob job;
      job.base_address = static_cast<uint16_t>(Settings.PortSettings.base_address);
      job.protocol = ProtocolOf(FileSend.protocol);
      job.file = name;
      RunTransfer(job);
    }
  }
  UncoverReceiveWindow();
}

void ReceiveFile() {
  CoverReceiveWindow();
  const char title[] = " Receive file: Enter receives, ESC cancels ";
  OpenBox(kNameRow - 1, kProtocolRow + 1, title);
  NameField field = NameField::Remembered(FileSend.receive_name);
  int16_t protocol = FileSend.receive_protocol;
  bool on_protocol = true;
  bool go = false;
  // XMODEM carries no name: the box asks for one.
  auto named = [&] { return protocol == kProtocolXmodem || protocol == kProtocolXmodem1k; };
  auto draw = [&] {
    if (!named()) {
      on_protocol = true;
      BoxLine("The sender names the file; it is received into the current directory.", kNameRow);
    } else if (on_protocol) {
      BoxLine("File: " + field.text.substr(0, kNameField), kNameRow);
    }
    DrawProtocols(kProtocolRow, kProtocolXmodem, protocol, on_protocol);
    if (named() && !on_protocol) field.Draw();
  };
  const PopupRedraw redraw([&] {
    OpenBox(kNameRow - 1, kProtocolRow + 1, title);
    draw();
  });
  for (;;) {
    draw();
    const platform::KeyString key = WaitKeyBehindCover();
    if (key == KeyTable.Esc) break;
    if (key == KeyTable.Enter) {
      go = !named() || !field.text.empty();
      if (go) break;
      Pc().console->Beep();
    } else if (named() && MovesLine(key, on_protocol)) {
      on_protocol = !on_protocol;
      field.selected = false;
    } else if (on_protocol) {
      StepProtocol(key, kProtocolXmodem, protocol);
    } else {
      EditName(field, key);
    }
  }
  if (go) {
    FileSend.receive_protocol = protocol;
    platform::TransferJob job;
    job.base_address = static_cast<uint16_t>(Settings.PortSettings.base_address);
    job.protocol = ProtocolOf(protocol);
    job.receive = true;
    if (protocol == kProtocolXmodem || protocol == kProtocolXmodem1k) {
      FileSend.receive_name = field.text;
      job.file = field.text;
    }
    RunTransfer(job);
  }
  UncoverReceiveWindow();
}

void ReceiveZmodem(const std::string& first_bytes) {
  CoverReceiveWindow();
  History.Append(reinterpret_cast<const uint8_t*>(first_bytes.data()), first_bytes.size(),
                 Pc().time_of_day->MsOfDay());
  platform::TransferJob job;
  job.base_address = static_cast<uint16_t>(Settings.PortSettings.base_address);
  job.protocol = platform::TransferProtocol::kZmodem;
  job.receive = true;
  job.first_bytes = first_bytes;
  RunTransfer(job);
  UncoverReceiveWindow();
}

}  // namespace porteye
