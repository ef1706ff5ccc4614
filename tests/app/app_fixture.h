// The shell's test bed: the scripted PC with DOS files over a fresh
// temporary directory, COM1 on a scripted line, keys that arrive only once
// the program waits for them, and every module's globals at program start.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "app/start_up.h"
#include "app/status_line.h"
#include "config/config_state.h"
#include "config/config_string.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/io_device.h"
#include "platform/pc/uart.h"
#include "screen/message_box.h"
#include "screen/pick_list.h"
#include "screen/video.h"
#include "serial/com_driver.h"
#include "serial/port_setup.h"
#include "shared/settings.h"
#include "shared/tables.h"
#include "tests/support/host_disk.h"
#include "tests/support/program_state.h"
#include "tests/support/scripted_line.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {

// Hands the program one key at a time, and only after it has found the
// keyboard empty: a user who types while the program waits. Keys typed
// ahead of a wait that drops them (WaitKey) are pushed straight into the
// machine instead. A step may carry a look at the screen, taken at the
// moment the program asks for that step's key.
class LateKeys final : public platform::pc::IoDevice {
 public:
  struct Step {
    platform::KeyString key;
    bool shift = false;
    std::function<void()> look;
  };

  explicit LateKeys(ScriptedMachine& machine) : machine_(machine) {}

  uint8_t Read(uint16_t) override { return 0xFF; }
  void Write(uint16_t, uint8_t) override {}
  void Advance(uint64_t) override {
    if (steps_.empty() || machine_.KeysLeft() != 0 || machine_.Terminal().empty_reads_ == 0) return;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.look) step.look();
    machine_.PushKey(step.key, step.shift);
  }

  std::deque<Step> steps_;

 private:
  ScriptedMachine& machine_;
};

// The screen and the cursor, to compare before opening and after closing.
struct ScreenShot {
  std::vector<uint8_t> bytes;
  ScriptedCursor cursor;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/porteye-app-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    files_ = std::make_unique<platform::pc::DosFiles>(
        HostDisk(), dir_, [this](uint8_t vector, platform::InterruptFrame& frame) {
          machine_.Machine().CallInterrupt(vector, frame);
        });
    machine_.SetFiles(files_.get());
    ResetProgramState();
    auto keys = std::make_unique<LateKeys>(machine_);
    keys_ = keys.get();
    machine_.Machine().AttachDevice(0x100, 5, std::move(keys));
  }

  void TearDown() override {
    ComCloseAll();
    ResetSerialState();
    machine_.SetFiles(nullptr);
    files_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Keys the user types once the program waits, one per wait.
  void Type(const platform::KeyString& key, bool shift = false) {
    keys_->steps_.push_back({key, shift, nullptr});
  }
  void TypeText(const std::string& text) {
    for (char c : text) Type(std::string(1, c));
  }
  // Runs look when the program next waits for a key, then types key.
  void LookThenType(std::function<void()> look, const platform::KeyString& key) {
    keys_->steps_.push_back({key, false, std::move(look)});
  }
  size_t StepsLeft() const { return keys_->steps_.size(); }

  // COM1 (3F8h, IRQ 4) on a scripted line, opened as start-up opens it.
  ScriptedLine& OpenCom1() {
    AttachUart(0x3F8, 4);
    Settings.CurrentLineParams = LineParamsFrom(Settings.PortSettings);
    NoteModemOutputs(SetupPort(Settings.PortSettings.base_address, Settings.PortSettings.irq,
                               Settings.CurrentLineParams));
    EXPECT_EQ(SerialDriver.ComError, 0);
    return *com1_line_;
  }

  ScriptedLine& AttachUart(uint16_t base, uint8_t irq) {
    auto line = std::make_unique<ScriptedLine>();
    ScriptedLine* line_ptr = line.get();
    auto uart = std::make_unique<platform::pc::Uart>(machine_.DeviceClock(), std::move(line));
    uart->SetPacing(false);
    machine_.Machine().AttachDevice(base, irq, std::move(uart));
    if (base == 0x3F8) com1_line_ = line_ptr;
    return *line_ptr;
  }

  // The far end sends bytes; the receive service takes them into the ring.
  void Receive(ScriptedLine& line, const std::string& bytes) {
    line.Feed(bytes);
    machine_.Machine().Service();
    for (int call = 0; call < 10'000 && line.Pending() > 0; ++call) machine_.Machine().Service();
    machine_.Machine().Service();
  }

  // Receives the bytes in pieces the ring holds and lets the main loop
  // take them.
  void ReceiveAndDrain(ScriptedLine& line, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 500) {
      Receive(line, bytes.substr(i, 500));
      DrainReceive();
    }
  }

  // The main screen as MainProgram leaves it before the loop starts.
  void DrawMain() {
    DrawMainScreen();
    ShowStatusLine();
  }

  ScreenShot Shot() const { return {machine_.ScreenBytes(), machine_.Cursor()}; }

  void ExpectSameScreen(const ScreenShot& before) const {
    const ScreenShot after = ExpectSameCells(before, [](const uint8_t* was, const uint8_t* now) {
      return was[0] == now[0] && was[1] == now[1];
    });
    EXPECT_EQ(after.cursor.visible, before.cursor.visible);
  }

  // Every cell the same as before, as same (its character and attribute
  // bytes, then and now) judges, the first that is not told; and the
  // cursor at the same place. Returns the screen now.
  template <typename SameCell>
  ScreenShot ExpectSameCells(const ScreenShot& before, SameCell same) const {
    const ScreenShot after = Shot();
    for (size_t i = 0; i < before.bytes.size() && i < after.bytes.size(); i += 2) {
      if (!same(&before.bytes[i], &after.bytes[i])) {
        const size_t row_bytes = after.bytes.size() / static_cast<size_t>(machine_.Rows());
        ADD_FAILURE() << "cell (" << i / row_bytes + 1 << ", " << i % row_bytes / 2 + 1 << ") was "
                      << int{before.bytes[i]} << "/" << int{before.bytes[i + 1]} << ", now "
                      << int{after.bytes[i]} << "/" << int{after.bytes[i + 1]};
        break;
      }
    }
    EXPECT_EQ(after.cursor.row, before.cursor.row);
    EXPECT_EQ(after.cursor.column, before.cursor.column);
    return after;
  }

  std::string Text(int row, int column, int length) const {
    return machine_.RowText(row).substr(static_cast<size_t>(column - 1),
                                        static_cast<size_t>(length));
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string ReadHostFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  ScriptedMachine machine_;
  std::unique_ptr<platform::pc::DosFiles> files_;
  std::string dir_;
  LateKeys* keys_ = nullptr;
  ScriptedLine* com1_line_ = nullptr;
};

// The main screen drawn over COM1, the bytes of a test received into it.
class MainScreenOnCom1Test : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    line_ = &OpenCom1();
    DrawMain();
  }

  void ReceiveAndDrain(const std::string& bytes) { AppTest::ReceiveAndDrain(*line_, bytes); }

  ScriptedLine* line_ = nullptr;
};

// Code page 437 for the box-drawing and other non-ASCII characters that
// the expected texts are written with; ASCII stays as it is.
inline std::string Cp437(const std::string& utf8) {
  struct Glyph {
    const char* utf8;
    char code;
  };
  static const Glyph glyphs[] = {{"─", '\xC4'}, {"│", '\xB3'}, {"┌", '\xDA'}, {"┐", '\xBF'},
                                 {"└", '\xC0'}, {"┘", '\xD9'}, {"┬", '\xC2'}, {"┼", '\xC5'},
                                 {"┤", '\xB4'}, {"├", '\xC3'}, {"═", '\xCD'}, {"║", '\xBA'},
                                 {"╔", '\xC9'}, {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'},
                                 {"°", '\xF8'}, {"█", '\xDB'}, {"▀", '\xDF'}, {"▄", '\xDC'}};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool matched = false;
    for (const Glyph& glyph : glyphs) {
      const std::string g = glyph.utf8;
      if (utf8.compare(i, g.size(), g) == 0) {
        out.push_back(glyph.code);
        i += g.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(utf8[i++]);
  }
  return out;
}

}  // namespace porteye::testing
