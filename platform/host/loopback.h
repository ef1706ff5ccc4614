// The loopback plug: what is sent comes back, RTS drives CTS, DTR drives DSR
// and DCD, RI stays off. A break the UART sends comes back as a UART
// receives one: a 00h with the break bit.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc/line_backend.h"

namespace porteye::platform::host {

class LoopbackPlug : public pc::LineBackend {
 public:
  bool Open() override {
    open_ = true;
    return true;
  }
  void Close() override;
  bool IsOpen() const override { return open_; }
  size_t Read(uint8_t* buffer, size_t capacity) override;
  size_t Write(const uint8_t* data, size_t size) override;
  bool SetParams(const LineParams&) override { return true; }
  bool SetLines(bool dtr, bool rts) override;
  bool SetBreak(bool on) override;
  uint8_t TakeLineErrors() override;
  pc::ModemInputs Lines() override;
  std::string Describe() const override { return "loopback"; }

 private:
  // A plug holds what is on the wire; far more than the receiver lets pile
  // up before the program reads it.
  static constexpr size_t kCapacity = 65536;
  bool open_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  std::deque<uint8_t> pending_;
  // Where the 00h bytes of breaks stand in pending_, counted from the
  // first byte ever put there.
  std::deque<uint64_t> breaks_;
  uint64_t taken_ = 0;  // bytes read out of pending_ so far
  uint8_t line_errors_ = 0;
};

}  // namespace porteye::platform::host
