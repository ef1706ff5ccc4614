#include "platform/pc/transfer_link.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/timing.h"

namespace porteye::platform::pc {

namespace {

constexpr size_t kPumpBytes = 16384;
constexpr uint64_t kNoEvent = std::numeric_limits<uint64_t>::max();

}  // namespace

TransferLink::TransferLink(TimeSource& time, UartAt uart_at, TransferProgram& program)
    : time_(time), uart_at_(std::move(uart_at)), program_(program) {}

TransferStart TransferLink::Start(const TransferJob& job, std::string& why) {
  Uart* uart = uart_at_ ? uart_at_(job.base_address) : nullptr;
  if (Running() || uart == nullptr || !uart->LineOpen()) {
    why = Running() ? "a transfer runs already" : "the port is not open";
    return TransferStart::kNoLine;
  }
  const TransferStart started = program_.Start(job, uart->Line().PollFd(), why);
  if (started != TransferStart::kStarted) return started;
  uart_ = uart;
  uart_->LendLine(true);
  now_ns_ = time_.NowNs();
  to_program_ = job.first_bytes;
  to_line_.clear();
  arrived_.clear();
  carried_out_ = 0;
  carried_in_ = 0;
  receive_ = job.receive;
  cancelled_ = false;
  stop_stage_ = 0;
  ended_ = false;
  last_ = TransferProgress{};
  return TransferStart::kStarted;
}

void TransferLink::Pump() {
  LineBackend& line = uart_->Line();
  uint8_t buffer[kPumpBytes];
  for (int round = 0; round < 4; ++round) {
    bool moved = false;
    // The line's bytes to the program, and to the history.
    if (to_program_.empty()) {
      const size_t got = line.Read(buffer, sizeof buffer);
      if (got > 0) {
        to_program_.assign(reinterpret_cast<const char*>(buffer), got);
        arrived_.append(to_program_);
        carried_in_ += got;
        moved = true;
      }
    }
    if (!to_program_.empty()) {
      const size_t taken =
          program_.Give(reinterpret_cast<const uint8_t*>(to_program_.data()), to_program_.size());
      to_program_.erase(0, taken);
      moved = moved || taken > 0;
    }
    // The program's bytes to the line; after a cancel only the cancel went.
    if (to_line_.empty()) {
      const size_t got = program_.Take(buffer, sizeof buffer);
      if (got > 0 && !cancelled_) {
        to_line_.assign(reinterpret_cast<const char*>(buffer), got);
        moved = true;
      }
    }
    if (!to_line_.empty()) {
      const size_t taken =
          line.Write(reinterpret_cast<const uint8_t*>(to_line_.data()), to_line_.size());
      to_line_.erase(0, taken);
      carried_out_ += taken;
      moved = moved || taken > 0;
    }
    if (!moved) break;
  }
}

void TransferLink::Advance(uint64_t now_ns) {
  if (!Running() || ended_) return;
  now_ns_ = std::max(now_ns_, now_ns);
  Pump();
  if (cancelled_) {
    if (stop_stage_ == 0 && now_ns_ >= cancel_ns_ + kTransferCancelGraceNs) {
      program_.Stop(false);
      stop_stage_ = 1;
    } else if (stop_stage_ == 1 &&
               now_ns_ >= cancel_ns_ + kTransferCancelGraceNs + kTransferTermGraceNs) {
      program_.Stop(true);
      stop_stage_ = 2;
    }
  }
  // What the program wrote last goes to the line before the end is told.
  if (program_.Ended() && (to_line_.empty() || cancelled_)) {
    Pump();
    ended_ = true;
  }
}

int TransferLink::PollFd() const { return Running() && !ended_ ? program_.PollFd() : -1; }

uint64_t TransferLink::NextEventNs() const {
  if (!Running() || ended_) return kNoEvent;
  // The program's and the line's descriptors wake the machine; bytes that
  // wait for room, a line without a descriptor, the program's end and the
  // cancel's grace are looked at shortly.
  return now_ns_ + kTransferLookNs;
}

TransferProgress TransferLink::Poll(std::string& arrived) {
  if (!Running()) return last_;
  Advance(time_.NowNs());
  arrived.append(arrived_);
  arrived_.clear();
  TransferProgress progress = program_.Progress();
  // A program that tells nothing of its progress: the bytes carried.
  if (progress.done == 0) progress.done = receive_ ? carried_in_ : carried_out_;
  if (progress.size != 0) progress.done = std::min(progress.done, progress.size);
  if (ended_) {
    if (cancelled_) progress.state = TransferState::kCancelled;
    uart_->LendLine(false);
    uart_ = nullptr;
  } else {
    progress.state = TransferState::kRunning;
  }
  last_ = progress;
  return progress;
}

void TransferLink::Cancel() {
  if (!Running() || cancelled_) return;
  cancelled_ = true;
  cancel_ns_ = now_ns_ = std::max(now_ns_, time_.NowNs());
  // What waited for the line is dropped (the line's own buffer too): the
  // far end sees the cancel at once.
  to_line_.clear();
  LineBackend& line = uart_->Line();
  line.DiscardOutput();
  const auto* cancel = reinterpret_cast<const uint8_t*>(kTransferCancel);
  line.Write(cancel, sizeof kTransferCancel - 1);
  to_program_.append(kTransferCancel, sizeof kTransferCancel - 1);
  Pump();
}

}  // namespace porteye::platform::pc
