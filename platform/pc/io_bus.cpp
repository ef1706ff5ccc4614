#include "platform/pc/io_bus.h"

#include <algorithm>

namespace porteye::platform::pc {

IoBus::~IoBus() {
  for (Slot& slot : slots_) {
    if (slot.device) slot.device->lines_changed_ = nullptr;
  }
}

void IoBus::Attach(uint16_t base, uint8_t irq, std::unique_ptr<IoDevice> device) {
  last_hit_ = nullptr;
  lines_changed_ = true;
  if (device) device->lines_changed_ = &lines_changed_;
  for (Slot& slot : slots_) {
    if (slot.base == base) {
      slot.irq = irq;
      slot.device = std::move(device);
      return;
    }
  }
  slots_.push_back(Slot{base, irq, std::move(device)});
}

std::unique_ptr<IoDevice> IoBus::Detach(uint16_t base) {
  last_hit_ = nullptr;
  lines_changed_ = true;
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->base == base) {
      std::unique_ptr<IoDevice> device = std::move(it->device);
      slots_.erase(it);
      if (device) device->lines_changed_ = nullptr;
      return device;
    }
  }
  return nullptr;
}

void IoBus::GatherLines() {
  lines_changed_ = false;
  uint16_t lines = 0;
  for (const Slot& slot : slots_) {
    if (slot.device && slot.irq < 16 && slot.device->IrqLine())
      lines = static_cast<uint16_t>(lines | (1u << slot.irq));
  }
  lines_ = lines;
}

IoDevice* IoBus::DeviceAt(uint16_t base) const {
  for (const Slot& slot : slots_) {
    if (slot.base == base) return slot.device.get();
  }
  return nullptr;
}

IoBus::Slot* IoBus::FindSlow(uint16_t port) {
  for (Slot& slot : slots_) {
    if (slot.device && static_cast<uint16_t>(port - slot.base) < kDevicePorts) {
      last_hit_ = &slot;
      return &slot;
    }
  }
  return nullptr;
}

void IoBus::ProgramTurn() {
  for (Slot& slot : slots_) {
    if (slot.device) slot.device->ProgramTurn();
  }
}

void IoBus::Advance(uint64_t now_ns) {
  for (Slot& slot : slots_) {
    if (slot.device) slot.device->Advance(now_ns);
  }
}

template <typename TimeOf>
uint64_t IoBus::Earliest(TimeOf time_of) const {
  uint64_t earliest = UINT64_MAX;
  for (const Slot& slot : slots_) {
    if (slot.device) earliest = std::min(earliest, time_of(*slot.device));
  }
  return earliest;
}

uint64_t IoBus::NextEventNs() const {
  return Earliest([](const IoDevice& device) { return device.NextEventNs(); });
}

uint64_t IoBus::DrainedNs() const {
  return Earliest([](const IoDevice& device) { return device.DrainedNs(); });
}

uint64_t IoBus::PromptEventNs() const {
  return Earliest([](const IoDevice& device) { return device.PromptEventNs(); });
}

void IoBus::NoteWatched(const int* fds, const bool* readable, size_t count, uint64_t now_ns) {
  for (Slot& slot : slots_) {
    if (!slot.device) continue;
    const int fd = slot.device->PollFd();
    if (fd < 0) continue;
    for (size_t i = 0; i < count; ++i) {
      if (fds[i] == fd) {
        slot.device->PollFdWatched(readable[i], now_ns);
        break;
      }
    }
  }
}

size_t IoBus::PollFds(int* fds, size_t capacity) const {
  size_t count = 0;
  for (const Slot& slot : slots_) {
    if (count == capacity) break;
    if (!slot.device) continue;
    const int fd = slot.device->PollFd();
    if (fd >= 0) fds[count++] = fd;
  }
  return count;
}

}  // namespace porteye::platform::pc
