// The scripted platform for unit tests: a PcMachine over a key queue with
// Shift states, a clock the test advances (and that moves on a little by
// itself at every clock read, so busy waits and key waits end), and a
// waiter that advances that clock instead of sleeping. Constructing one
// installs it as Pc(); destroying it puts back what was installed before.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/bridges.h"
#include "platform/pc/machine_model.h"
#include "platform/scan_codes.h"

namespace porteye::testing {

// Key strings as the keyboard read gives them.
namespace keys {
inline platform::KeyString Extended(uint8_t scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}
inline const platform::KeyString kEsc = "\x1b";
inline const platform::KeyString kEnter = "\r";
inline const platform::KeyString kBackspace = "\b";
inline const platform::KeyString kTab = "\t";
inline platform::KeyString F(int n) {
  return Extended(static_cast<uint8_t>(platform::kScanF1 - 1 + n));
}  // F1..F10
inline const platform::KeyString kF1 = Extended(platform::kScanF1);
inline const platform::KeyString kF2 = Extended(platform::kScanF1 + 1);
inline const platform::KeyString kF3 = Extended(platform::kScanF1 + 2);
inline const platform::KeyString kF4 = Extended(platform::kScanF1 + 3);
inline const platform::KeyString kF5 = Extended(platform::kScanF1 + 4);
inline const platform::KeyString kF6 = Extended(platform::kScanF1 + 5);
inline const platform::KeyString kF7 = Extended(platform::kScanF1 + 6);
inline const platform::KeyString kF8 = Extended(platform::kScanF1 + 7);
inline const platform::KeyString kF9 = Extended(platform::kScanF1 + 8);
inline const platform::KeyString kF10 = Extended(platform::kScanF1 + 9);
inline const platform::KeyString kHome = Extended(platform::kScanHome);
inline const platform::KeyString kUp = Extended(platform::kScanUp);
inline const platform::KeyString kPgUp = Extended(platform::kScanPgUp);
inline const platform::KeyString kLeft = Extended(platform::kScanLeft);
inline const platform::KeyString kRight = Extended(platform::kScanRight);
inline const platform::KeyString kEnd = Extended(platform::kScanEnd);
inline const platform::KeyString kDown = Extended(platform::kScanDown);
inline const platform::KeyString kPgDn = Extended(platform::kScanPgDn);
inline const platform::KeyString kIns = Extended(platform::kScanIns);
inline const platform::KeyString kDel = Extended(platform::kScanDel);
}  // namespace keys

struct ScriptedCell {
  uint8_t ch = 0;
  uint8_t attr = 0;
  friend bool operator==(const ScriptedCell&, const ScriptedCell&) = default;
};

struct ScriptedCursor {
  int row = 1;     // from 1
  int column = 1;  // from 1
  bool visible = true;
};

// A clock that only moves when told to, plus auto_step_ns at every read.
class ManualTime final : public platform::pc::TimeSource {
 public:
  uint64_t NowNs() override {
    now_ns_ += auto_step_ns_;
    return now_ns_;
  }
  uint64_t now_ns_ = 0;
  uint64_t auto_step_ns_ = 0;
};

// Waiting moves the clock on by the whole wait.
class ScriptedWaiter final : public platform::pc::Waiter {
 public:
  explicit ScriptedWaiter(ManualTime& time) : time_(time) {}
  // Every descriptor counts as readable: a scripted line is looked at
  // after every wait.
  void Wait(uint64_t max_ns, const int* fds, size_t fd_count, bool* readable) override;
  // While this says so, a wait that watches descriptors ends at once, as
  // poll() does on a descriptor with bytes waiting.
  std::function<bool()> descriptors_ready_;
  uint64_t waits_ = 0;
  uint64_t waited_ns_ = 0;

 private:
  ManualTime& time_;
};

class ScriptedTerminal final : public platform::pc::TerminalBridge {
 public:
  bool NextKey(platform::pc::DecodedKey& key) override;
  void Present(const uint8_t* page, platform::pc::TextSize size, platform::CursorPosition cursor,
               bool cursor_visible) override;
  platform::pc::TextSize Size() override { return size_; }
  void Beep() override { ++beeps_; }
  bool ColorCapable() override { return color_capable_; }

  std::deque<platform::pc::DecodedKey> queue_;
  std::vector<uint8_t> presented_;  // the last page presented (4000 bytes at 80x25)
  platform::pc::TextSize presented_size_{};
  platform::pc::TextSize size_{};  // the terminal's size
  uint64_t presents_ = 0;
  const ManualTime* clock_ = nullptr;
  uint64_t presented_at_ns_ = 0;  // when the last page was presented
  int beeps_ = 0;
  bool color_capable_ = true;
  uint64_t empty_reads_ = 0;  // consecutive reads that found no key
  uint64_t dry_limit_ = 200000;
};

// The machine's clock as devices made by a test should see it: reading it
// does not move it on.
class MachineClock final : public platform::pc::TimeSource {
 public:
  explicit MachineClock(const ManualTime& time) : time_(time) {}
  uint64_t NowNs() override { return time_.now_ns_; }

 private:
  const ManualTime& time_;
};

class ScriptedMachine {
 public:
  ScriptedMachine();
  ~ScriptedMachine();
  ScriptedMachine(const ScriptedMachine&) = delete;
  ScriptedMachine& operator=(const ScriptedMachine&) = delete;

  platform::pc::PcMachine& Machine() { return *machine_; }

  // ---- Keys ----
  void PushKey(const platform::KeyString& key, bool shift = false);
  void PushText(const std::string& text);  // each byte one key, no Shift
  size_t KeysLeft() const { return terminal_.queue_.size(); }
  void ClearKeys() { terminal_.queue_.clear(); }
  // A test that runs the keyboard dry this many times in a row aborts
  // ("scripted keyboard ran dry").
  void SetDryLimit(uint64_t reads) { terminal_.dry_limit_ = reads; }

  // ---- Time ----
  void AdvanceNs(uint64_t ns);
  void AdvanceTicks(uint32_t ticks);  // to the n-th tick boundary from now
  uint64_t NowNs() const { return time_.now_ns_; }
  // A time source for devices the test attaches (UARTs).
  platform::pc::TimeSource& DeviceClock() { return device_clock_; }
  // Every clock read moves time on by this much (default 1 us; 0 stops it).
  void SetAutoAdvanceNs(uint64_t ns) { time_.auto_step_ns_ = ns; }
  uint64_t Waits() const { return waiter_.waits_; }
  // The descriptors the machine waits on have bytes while ready() says so.
  void SetDescriptorsReady(std::function<bool()> ready) {
    waiter_.descriptors_ready_ = std::move(ready);
  }

  // ---- Screen (page 0 on display, rows and columns from 1) ----
  // The terminal's size; the mode follows it at the next key read.
  void SetTerminalSize(int columns, int rows) { terminal_.size_ = {columns, rows}; }
  ScriptedCell Cell(int row, int column) const;
  int Rows() const { return machine_->Video().Mode().rows; }
  std::string RowText(int row) const;        // the characters of the row (80 at 80x25)
  std::vector<uint8_t> ScreenBytes() const;  // 4000 bytes at 80x25, char then attribute
  ScriptedCursor Cursor() const;
  // Fills page 0 with one character and attribute (to see what an operation
  // leaves untouched).
  void FillScreen(uint8_t ch, uint8_t attr);
  const ScriptedTerminal& Terminal() const { return terminal_; }
  int BeepCount() const { return terminal_.beeps_; }

  // ---- Program ----
  bool Ended() const { return machine_->Ended(); }
  int ExitCode() const { return machine_->ExitCode(); }
  void SetCommandLine(const std::string& tail) { machine_->SetCommandLine(tail); }
  void SetFiles(platform::pc::DosFiles* files);

  // ---- Adapter answers ----
  void SetAdapter(const platform::pc::AdapterAnswers& answers) { machine_->SetAdapter(answers); }
  void SetMonochrome() { machine_->SetMonochrome(); }
  void SetCrtController(uint8_t value);
  void SetMonoStatusToggles(bool toggles);
  void SetDisplayCombination(uint8_t al, uint8_t bl);
  void SetEga(uint8_t bl, uint8_t bh, uint8_t cl);
  void SetRetraceBits(std::vector<uint8_t> bits);
  void SetMousePresent(bool present) { machine_->SetMousePresent(present); }
  void SetShiftFlags(uint8_t flags) { machine_->SetShiftFlagByte(flags); }

 private:
  void Install();

  ManualTime time_;
  MachineClock device_clock_{time_};
  ScriptedWaiter waiter_{time_};
  ScriptedTerminal terminal_;
  std::unique_ptr<platform::pc::PcMachine> machine_;
  platform::Machine previous_;
};

}  // namespace porteye::testing
