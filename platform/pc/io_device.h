// A device on the PC's I/O bus, such as a UART at its base address.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/pc/line_backend.h"

namespace porteye::platform::pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // Register access; offset counted from the device's base address.
  virtual uint8_t Read(uint16_t offset) = 0;
  virtual void Write(uint16_t offset, uint8_t value) = 0;
  // The device's interrupt request output (for a UART: gated by OUT2).
  bool IrqLine() const { return irq_line_; }
  // Lets time pass up to now_ns: bytes arrive and leave, lines are polled.
  virtual void Advance(uint64_t now_ns) { (void)now_ns; }
  // A descriptor to wait on for traffic, -1 when none.
  virtual int PollFd() const { return -1; }
  // A wait that ended at now_ns watched that descriptor: it became
  // readable (or hung up), or stayed quiet all through the wait.
  virtual void PollFdWatched(bool readable, uint64_t now_ns) {
    (void)readable;
    (void)now_ns;
  }
  // The program has come back to its key loop, where it takes in what its
  // ring holds: a receiver may take its next batch from the line.
  virtual void ProgramTurn() {}
  // The line behind the device, if it has one (a UART's).
  virtual const LineBackend* Line() const { return nullptr; }
  // The earliest time at which Advance has work to do.
  virtual uint64_t NextEventNs() const { return std::numeric_limits<uint64_t>::max(); }
  // When the device runs out of the work a program queued (a transmitter
  // sends the last byte it holds): a busy wait's sleep ends soon enough
  // before it for the program to queue more in time. max when none.
  virtual uint64_t DrainedNs() const { return std::numeric_limits<uint64_t>::max(); }
  // An event that ends a key wait's sleep at its time instead of with the
  // frame: a receiver holding the first bytes after a quiet line before
  // it has raised its cause (a FIFO's trigger level or time-out), so that
  // they are drawn at once. max when none.
  virtual uint64_t PromptEventNs() const { return std::numeric_limits<uint64_t>::max(); }

 protected:
  // Drives the interrupt request output. The bus the device sits on learns
  // of a change at once, so it need not ask every device at every platform
  // call.
  void SetIrqLine(bool high) {
    if (high == irq_line_) return;
    irq_line_ = high;
    if (lines_changed_ != nullptr) *lines_changed_ = true;
  }

 private:
  friend class IoBus;
  bool irq_line_ = false;
  bool* lines_changed_ = nullptr;  // the bus's flag, while attached
};

}  // namespace porteye::platform::pc
