#include "platform/pc/transfer_link.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/timing.h"

namespace porteye::platform::pc {

namespace {

constexpr size_t kPumpBytes = 16384;
constexpr uint64_t kNoEvent = std::numeric_limits<uint64_t>::max();

// XMODEM's and YMODEM's framing bytes.
constexpr uint8_t kSoh = 0x01;  // a 128-byte block follows
constexpr uint8_t kStx = 0x02;  // a 1,024-byte block follows
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kAskCrc = 'C';

}  // namespace

void BlockFrames::Reply(uint8_t byte) {
  answered_ = true;
  if (started_) return;
  if (byte == kAskCrc) crc_ = true;
  if (byte == kNak) crc_ = false;
}

void BlockFrames::Sent(uint8_t byte) {
  answered_ = false;
  if (owed_ > 0) {
    --owed_;
    return;
  }
  // A block: its number and the number's complement, the data, the check.
  if (byte == kSoh || byte == kStx) {
    started_ = true;
    owed_ = 2 + (byte == kSoh ? 128u : 1024u) + (crc_ ? 2u : 1u);
  }
}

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
  framed_ = !job.receive && job.protocol != TransferProtocol::kZmodem;
  frames_ = BlockFrames{};
  cancelled_ = false;
  cancel_owed_ = 0;
  cancel_queued_ = false;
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
        if (framed_) {
          for (size_t i = 0; i < got; ++i) frames_.Reply(buffer[i]);
        }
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
    // The program's bytes to the line. After a cancel only the rest of the
    // block in progress goes, then the cancel; what the program writes
    // beyond that is dropped.
    if (cancelled_ && cancel_owed_ > 0) {
      const size_t got = program_.Take(buffer, std::min(cancel_owed_, sizeof buffer));
      to_line_.append(reinterpret_cast<const char*>(buffer), got);
      cancel_owed_ -= got;
      moved = moved || got > 0;
      if (cancel_owed_ > 0 && program_.Ended()) cancel_owed_ = 0;  // it never comes
    } else if (to_line_.empty()) {
      const size_t got = program_.Take(buffer, sizeof buffer);
      if (got > 0 && !cancelled_) {
        to_line_.assign(reinterpret_cast<const char*>(buffer), got);
        moved = true;
      }
    }
    // A framed send's cancel waits for the receiver's answer, for a while.
    if (cancelled_ && cancel_owed_ == 0 && !cancel_queued_ &&
        (!framed_ || frames_.Waiting() || now_ns_ >= cancel_ns_ + kTransferCancelAnswerNs)) {
      QueueCancel();
    }
    if (!to_line_.empty()) {
      const size_t taken =
          line.Write(reinterpret_cast<const uint8_t*>(to_line_.data()), to_line_.size());
      if (framed_) {
        for (size_t i = 0; i < taken; ++i) frames_.Sent(static_cast<uint8_t>(to_line_[i]));
      }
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
  // What the program wrote last, or the cancel, goes to the line before the
  // end is told; a cancel that the line does not take in time is dropped.
  const bool drained = to_line_.empty() && (!cancelled_ || cancel_queued_);
  if (program_.Ended() &&
      (drained || (cancelled_ && now_ns_ >= cancel_ns_ + kTransferCancelDrainNs))) {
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
  to_program_.append(kTransferCancel, sizeof kTransferCancel - 1);
  if (framed_) {
    // The block in progress is finished first, and the receiver answers
    // it: the bytes already with the line stay, and of those waiting only
    // the block's rest goes.
    const size_t owed = frames_.Owed();
    if (to_line_.size() > owed) to_line_.resize(owed);
    cancel_owed_ = owed - to_line_.size();
  } else {
    // ZMODEM's receiver takes CANs anywhere, and a receiving program's
    // answers may go: what waited for the line is dropped (the line's own
    // buffer too), and the far end sees the cancel at once.
    to_line_.clear();
    uart_->Line().DiscardOutput();
  }
  Pump();
}

void TransferLink::QueueCancel() {
  to_line_.append(kTransferCancel, sizeof kTransferCancel - 1);
  cancel_queued_ = true;
}

}  // namespace porteye::platform::pc
