// A tiny device for the machine's tests: register 0 drives the IRQ line
// (non-zero = high), every register reads back what was written; a test
// may also drive the line itself.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/pc/io_device.h"
#include "platform/pc/machine_model.h"

namespace porteye::testing {

class FakeDevice final : public platform::pc::IoDevice {
 public:
  uint8_t Read(uint16_t offset) override { return registers[offset & 7]; }
  void Write(uint16_t offset, uint8_t value) override {
    registers[offset & 7] = value;
    if ((offset & 7) == 0) SetLine(value != 0);
  }
  void Advance(uint64_t now_ns) override {
    advanced_to_ns = now_ns;
    if (now_ns >= raise_at_ns) {
      SetLine(true);
      raised_ns = now_ns;
      raise_at_ns = std::numeric_limits<uint64_t>::max();
    }
  }
  uint64_t NextEventNs() const override { return raise_at_ns; }
  uint64_t DrainedNs() const override { return drained_at_ns; }
  uint64_t PromptEventNs() const override {
    if (prompt_at_ns != std::numeric_limits<uint64_t>::max()) return prompt_at_ns;
    return prompt ? raise_at_ns : std::numeric_limits<uint64_t>::max();
  }

  void SetLine(bool high) { SetIrqLine(high); }

  std::array<uint8_t, 8> registers{};
  uint64_t advanced_to_ns = 0;
  uint64_t raised_ns = 0;  // the time of the Advance that raised the line
  uint64_t raise_at_ns = std::numeric_limits<uint64_t>::max();
  uint64_t drained_at_ns = std::numeric_limits<uint64_t>::max();
  bool prompt = false;  // the event at raise_at_ns is a prompt one
  // A prompt event that stays due whatever the catch-ups do (a receiver's
  // next batch waits for the program's turn).
  uint64_t prompt_at_ns = std::numeric_limits<uint64_t>::max();
};

// A fake device put on the machine's bus at base on IRQ line irq.
inline FakeDevice* AttachFakeDevice(platform::pc::PcMachine& machine, uint16_t base = 0x3F8,
                                    uint8_t irq = 4) {
  auto device = std::make_unique<FakeDevice>();
  FakeDevice* raw = device.get();
  machine.AttachDevice(base, irq, std::move(device));
  return raw;
}

}  // namespace porteye::testing
