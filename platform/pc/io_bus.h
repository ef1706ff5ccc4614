// The PC's I/O bus: devices at base addresses, each answering 8 ports.
// An address with nothing behind it reads FFh and ignores writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/io_device.h"

namespace porteye::platform::pc {

inline constexpr uint16_t kDevicePorts = 8;

class IoBus {
 public:
  IoBus() = default;
  IoBus(const IoBus&) = delete;
  IoBus& operator=(const IoBus&) = delete;
  ~IoBus();

  struct Slot {
    uint16_t base = 0;
    uint8_t irq = 0;
    std::unique_ptr<IoDevice> device;
  };

  // Puts a device at base (ports base..base+7) on IRQ line irq (0-15).
  // A device already at that base is replaced.
  void Attach(uint16_t base, uint8_t irq, std::unique_ptr<IoDevice> device);
  std::unique_ptr<IoDevice> Detach(uint16_t base);
  IoDevice* DeviceAt(uint16_t base) const;

  // Register access; false when no device answers the port.
  bool Read(uint16_t port, uint8_t& value) {
    Slot* slot = Find(port);
    if (!slot) return false;
    value = slot->device->Read(static_cast<uint16_t>(port - slot->base));
    return true;
  }
  bool Write(uint16_t port, uint8_t value) {
    Slot* slot = Find(port);
    if (!slot) return false;
    slot->device->Write(static_cast<uint16_t>(port - slot->base), value);
    return true;
  }

  // Bit n set when a device on IRQ n drives its line high. Asked at every
  // platform call, so inline: the devices report their changes, and the
  // lines are gathered again only after one.
  uint16_t IrqLines() {
    if (lines_changed_) GatherLines();
    return lines_;
  }
  void Advance(uint64_t now_ns);
  void ProgramTurn();
  uint64_t NextEventNs() const;
  uint64_t DrainedNs() const;
  uint64_t PromptEventNs() const;
  // The devices' descriptors to wait on (-1s left out).
  size_t PollFds(int* fds, size_t capacity) const;
  // What the wait on those descriptors saw, passed on to their devices.
  void NoteWatched(const int* fds, const bool* readable, size_t count, uint64_t now_ns);

  const std::vector<Slot>& Slots() const { return slots_; }

 private:
  // The earliest of a time every device gives; max with none.
  template <typename TimeOf>
  uint64_t Earliest(TimeOf time_of) const;
  Slot* Find(uint16_t port) {
    // Register loops stay on one device; look there first.
    if (last_hit_ && static_cast<uint16_t>(port - last_hit_->base) < kDevicePorts) return last_hit_;
    return FindSlow(port);
  }
  Slot* FindSlow(uint16_t port);
  void GatherLines();
  std::vector<Slot> slots_;
  Slot* last_hit_ = nullptr;
  uint16_t lines_ = 0;
  bool lines_changed_ = false;  // set by a device whose line changed
};

}  // namespace porteye::platform::pc
