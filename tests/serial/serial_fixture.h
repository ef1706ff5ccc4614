// A scripted PC with UARTs on scripted lines, for the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/io_device.h"
#include "platform/pc/uart.h"
#include "serial/com_driver.h"
#include "serial/port_setup.h"
#include "shared/settings.h"
#include "shared/tables.h"
#include "tests/support/program_state.h"
#include "tests/support/scripted_line.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {

struct RegisterWrite {
  uint16_t offset = 0;
  uint8_t value = 0;
  bool dlab = false;  // the divisor latch was selected when it was written
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// Sits between the bus and a UART: records every register write and lets a
// test bend what a register reads.
class RegisterProbe final : public platform::pc::IoDevice {
 public:
  explicit RegisterProbe(std::unique_ptr<platform::pc::IoDevice> inner)
      : inner_(std::move(inner)) {}

  uint8_t Read(uint16_t offset) override {
    const uint8_t value = inner_->Read(offset);
    SetIrqLine(inner_->IrqLine());
    return read_filter ? read_filter(offset, value) : value;
  }
  void Write(uint16_t offset, uint8_t value) override {
    if (write_watch) write_watch(offset, value, dlab_);
    writes.push_back({offset, value, dlab_});
    if (offset == platform::kUartLcr) dlab_ = (value & platform::kLcrDlab) != 0;
    inner_->Write(offset, value);
    SetIrqLine(inner_->IrqLine());
  }
  // The UART's line, as it stands after each call the probe passes on.
  void Advance(uint64_t now_ns) override {
    inner_->Advance(now_ns);
    SetIrqLine(inner_->IrqLine());
  }
  int PollFd() const override { return inner_->PollFd(); }
  void PollFdWatched(bool readable, uint64_t now_ns) override {
    inner_->PollFdWatched(readable, now_ns);
  }
  uint64_t NextEventNs() const override { return inner_->NextEventNs(); }
  uint64_t DrainedNs() const override { return inner_->DrainedNs(); }
  uint64_t PromptEventNs() const override { return inner_->PromptEventNs(); }
  void ProgramTurn() override { inner_->ProgramTurn(); }

  // The bytes written to the transmitter holding register.
  std::string Transmitted() const {
    std::string bytes;
    for (const RegisterWrite& w : writes) {
      if (w.offset == platform::kUartRbr && !w.dlab) bytes.push_back(static_cast<char>(w.value));
    }
    return bytes;
  }
  std::vector<uint8_t> WritesTo(uint16_t offset) const {
    std::vector<uint8_t> values;
    for (const RegisterWrite& w : writes) {
      if (w.offset == offset) values.push_back(w.value);
    }
    return values;
  }

  std::vector<RegisterWrite> writes;
  std::function<uint8_t(uint16_t offset, uint8_t value)> read_filter;
  // Sees every register write before the UART does.
  std::function<void(uint16_t offset, uint8_t value, bool dlab)> write_watch;

 private:
  std::unique_ptr<platform::pc::IoDevice> inner_;
  bool dlab_ = false;
};

struct AttachedUart {
  platform::pc::Uart* uart = nullptr;
  ScriptedLine* line = nullptr;
  RegisterProbe* probe = nullptr;
};

class SerialTest : public ::testing::Test {
 protected:
  SerialTest() { ResetProgramState(); }
  ~SerialTest() override { ResetSerialState(); }

  // A UART with a scripted line at base, raising irq. Without pacing the
  // receiver takes the next byte as soon as RBR is read and the transmitter
  // is always ready.
  AttachedUart AttachUart(uint16_t base, uint8_t irq, bool pacing = false) {
    auto line = std::make_unique<ScriptedLine>();
    line->Open();
    ScriptedLine* line_ptr = line.get();
    auto uart = std::make_unique<platform::pc::Uart>(machine_.DeviceClock(), std::move(line));
    uart->SetPacing(pacing);
    platform::pc::Uart* uart_ptr = uart.get();
    auto probe = std::make_unique<RegisterProbe>(std::move(uart));
    RegisterProbe* probe_ptr = probe.get();
    machine_.Machine().AttachDevice(base, irq, std::move(probe));
    return {uart_ptr, line_ptr, probe_ptr};
  }

  // COM1 at 3F8h, IRQ 4, opened and given its line format (which opens
  // the line behind the UART).
  AttachedUart OpenCom1() {
    AttachedUart com1 = AttachUart(0x3F8, 4);
    ComOpen(0x3F8, 4);
    EXPECT_EQ(SerialDriver.ComError, 0);
    ComSetParams(LineParams{});
    com1.probe->writes.clear();
    return com1;
  }

  // The far end sends bytes; the receive service takes what arrives, a
  // batch at each of the program's platform calls.
  void Receive(AttachedUart& port, const std::string& bytes) {
    port.line->Feed(bytes);
    machine_.Machine().Service();
    for (int call = 0; call < 10'000 && port.line->Pending() > 0; ++call) {
      machine_.Machine().Service();
    }
    machine_.Machine().Service();
  }

  ComPort& Record(int16_t port_number = 1) {
    return SerialDriver.ports[static_cast<size_t>(port_number - 1)];
  }

  ScriptedMachine machine_;
};

// n bytes counting up from first, wrapping at 256.
inline std::string Counting(size_t n, uint8_t first = 0) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i)
    bytes.push_back(static_cast<char>(static_cast<uint8_t>(first + i)));
  return bytes;
}

}  // namespace porteye::testing
