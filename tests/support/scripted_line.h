// A line for unit tests: the test plays the far end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/bridges.h"
#include "platform/pc/line_backend.h"

namespace porteye::testing {

class ScriptedLine : public platform::pc::LineBackend {
 public:
  bool Open() override {
    ++open_calls_;
    open_ = true;
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  size_t Read(uint8_t* buffer, size_t capacity) override;
  size_t Write(const uint8_t* data, size_t size) override;
  bool SetParams(const platform::LineParams& params) override;
  bool SetLines(bool dtr, bool rts) override;
  bool SetBreak(bool on) override {
    breaks_.push_back(on);
    return true;
  }
  platform::pc::ModemInputs Lines() override {
    ++lines_reads_;
    return inputs_;
  }
  std::string Describe() const override { return "scripted"; }
  // The housekeeping: counted, and asked for at a time the test sets.
  void Service(uint64_t now_ns) override {
    ++service_calls_;
    last_service_ns_ = now_ns;
  }
  uint64_t NextServiceNs() const override { return next_service_ns_; }
  void SetNextServiceNs(uint64_t ns) { next_service_ns_ = ns; }
  int ServiceCalls() const { return service_calls_; }
  uint64_t LastServiceNs() const { return last_service_ns_; }
  // A descriptor to report as the line's own (none unless set).
  int PollFd() const override { return poll_fd_; }
  void SetPollFd(int fd) { poll_fd_ = fd; }

  // The far end sends these bytes (raw, any value).
  void Feed(const std::string& bytes);
  // The far end sends these bytes once the clock has reached at_ns.
  void FeedAt(platform::pc::TimeSource& clock, uint64_t at_ns, const std::string& bytes) {
    clock_ = &clock;
    later_at_ns_ = at_ns;
    later_ = bytes;
  }
  void Feed(const std::vector<uint8_t>& bytes);
  // Bytes fed and not yet taken by the UART.
  size_t Pending() const { return incoming_.size() - read_pos_; }
  int OpenCalls() const { return open_calls_; }
  // How often the UART asked for bytes.
  int ReadCalls() const { return read_calls_; }
  // Everything the UART transmitted, oldest first.
  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }

  void SetInputs(platform::pc::ModemInputs inputs) { inputs_ = inputs; }
  int LinesReads() const { return lines_reads_; }

  // The last format and lines the UART asked for, and how often.
  const platform::LineParams& LastParams() const { return params_; }
  int ParamsCalls() const { return params_calls_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  int LinesCalls() const { return lines_calls_; }
  // Every break state the UART handed over, oldest first.
  const std::vector<bool>& Breaks() const { return breaks_; }
  // The far end reports line errors (LSR bits), taken once.
  void ReportLineErrors(uint8_t bits) { line_errors_ |= bits; }
  uint8_t TakeLineErrors() override {
    const uint8_t bits = line_errors_;
    line_errors_ = 0;
    return bits;
  }
  // A full line takes no byte (as a device answering EAGAIN).
  void SetFull(bool full) { room_ = full ? 0 : kNoLimit; }
  // The line takes this many bytes more, then is full.
  void SetRoom(size_t bytes) { room_ = bytes; }
  int WriteCalls() const { return write_calls_; }
  // Makes SetParams answer false (the format is not applied).
  void RefuseParams(bool refuse) { refuse_params_ = refuse; }
  // How the far end honours being held off: not at all, by XOFF (it sends
  // nothing after an XOFF until an XON) or by RTS (nothing while RTS is
  // low).
  enum class FarEndFlow { kNone, kXonXoff, kRtsCts };
  void SetFarEndFlow(FarEndFlow flow) { flow_ = flow; }
  // The far end holds its bytes back now.
  bool HeldOff() const {
    return (flow_ == FarEndFlow::kXonXoff && xoff_seen_) || (flow_ == FarEndFlow::kRtsCts && !rts_);
  }

 private:
  bool open_ = false;
  int open_calls_ = 0;
  std::vector<bool> breaks_;
  int poll_fd_ = -1;  // a scripted line is ready without Open
  std::vector<uint8_t> incoming_;
  size_t read_pos_ = 0;
  std::string sent_;
  platform::pc::ModemInputs inputs_{};
  int lines_reads_ = 0;
  int read_calls_ = 0;
  platform::LineParams params_{};
  int params_calls_ = 0;
  bool refuse_params_ = false;
  static constexpr size_t kNoLimit = static_cast<size_t>(-1);
  size_t room_ = kNoLimit;
  uint8_t line_errors_ = 0;
  int write_calls_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  int lines_calls_ = 0;
  FarEndFlow flow_ = FarEndFlow::kNone;
  int service_calls_ = 0;
  uint64_t last_service_ns_ = 0;
  uint64_t next_service_ns_ = static_cast<uint64_t>(-1);
  platform::pc::TimeSource* clock_ = nullptr;
  uint64_t later_at_ns_ = 0;
  std::string later_;
  bool xoff_seen_ = false;  // the last of XON and XOFF sent was XOFF
};

}  // namespace porteye::testing
