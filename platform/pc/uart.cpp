#include "platform/pc/uart.h"

#include <algorithm>
#include <limits>

namespace porteye::platform::pc {

namespace {

constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
constexpr uint8_t kMsrDeltas = kMsrDeltaCts | kMsrDeltaDsr | kMsrTrailingRi | kMsrDeltaDcd;

constexpr uint64_t kNoEventNs = std::numeric_limits<uint64_t>::max();

uint32_t EffectiveDivisor(uint16_t divisor) { return divisor == 0 ? 65536u : divisor; }

// The rates a line is asked for when the registers come near one: the PC's,
// the ones serial adapters run, and the odd ones devices are known for
// (MIDI's 31250, an ESP8266 boot ROM's 74880, 3D printers' and DMX's
// 250000).
constexpr uint32_t kLineRates[] = {
    50,      75,      110,     134,     150,     200,    300,    600,    1200,    1800,
    2400,    4800,    9600,    14400,   19200,   28800,  31250,  38400,  56000,   57600,
    74880,   76800,   100000,  115200,  128000,  153600, 200000, 230400, 250000,  256000,
    300000,  400000,  460800,  500000,  576000,  614400, 750000, 921600, 1000000, 1152000,
    1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// The listed rate within 0.5 % of the one a bit of this many eighths of a
// crystal period makes, else that rate (rounded).
uint32_t LineRate(uint64_t bit_eighths) {
  for (const uint32_t rate : kLineRates) {
    const uint64_t asked = rate * bit_eighths;  // eighths per second at that rate
    const uint64_t miss = asked > kUartEighthsPerSecond ? asked - kUartEighthsPerSecond
                                                        : kUartEighthsPerSecond - asked;
    if (200 * miss <= asked) return rate;
  }
  return static_cast<uint32_t>((kUartEighthsPerSecond + bit_eighths / 2) / bit_eighths);
}

}  // namespace

uint64_t BitEighths(uint16_t divisor, UartClock clock) {
  const uint64_t tcr = clock.tcr & 0x0F;
  const uint64_t samples = tcr < 4 ? 16 : tcr;
  const uint64_t prescaler = clock.cpr < 8 ? 8 : clock.cpr;
  return samples * prescaler * EffectiveDivisor(divisor);
}

LineParams ParametersFrom(uint16_t divisor, uint8_t lcr, UartClock clock) {
  LineParams p;
  const uint64_t eighths = BitEighths(divisor, clock);
  p.baud_rate = static_cast<int32_t>(LineRate(eighths));
  // A rate the card's register names is the line's while the clock
  // registers make it within 2 %.
  const uint64_t named = clock.line_rate;
  if (named != 0) {
    const uint64_t asked = named * eighths;  // eighths per second at the named rate
    const uint64_t miss = asked > kUartEighthsPerSecond ? asked - kUartEighthsPerSecond
                                                        : kUartEighthsPerSecond - asked;
    if (50 * miss <= asked) p.baud_rate = static_cast<int32_t>(named);
  }
  p.data_bits = static_cast<int16_t>(5 + (lcr & kLcrWordLength));
  p.stop_bits = (lcr & kLcrStopBits) ? 2 : 1;
  if (!(lcr & kLcrParityEnable)) {
    p.parity = 'N';
  } else if (lcr & kLcrStickParity) {
    // Stick parity: the parity bit is the inverse of the even-parity select.
    p.parity = (lcr & kLcrEvenParity) ? 'S' : 'M';
  } else {
    p.parity = (lcr & kLcrEvenParity) ? 'E' : 'O';
  }
  return p;
}

uint64_t CharacterTimeNs(uint16_t divisor, uint8_t lcr, UartClock clock) {
  // Counted in half bits: five data bits with two stop bits send one and a half.
  const uint64_t data = 5 + (lcr & kLcrWordLength);
  const uint64_t parity = (lcr & kLcrParityEnable) ? 1 : 0;
  uint64_t stop_halves = 2;
  if (lcr & kLcrStopBits) stop_halves = data == 5 ? 3 : 4;
  const uint64_t halves = 2 * (1 + data + parity) + stop_halves;
  // One bit lasts BitEighths eighths of a crystal period (divisor / 115200
  // seconds while the extension is not programmed).
  return halves * BitEighths(divisor, clock) * 1'000'000'000ull / (2ull * kUartEighthsPerSecond);
}

Uart::Uart(TimeSource& time, std::unique_ptr<LineBackend> line)
    : time_(time), line_(std::move(line)) {
  lcr_ = 0x03;  // 8 data bits, no parity, 1 stop bit, as the BIOS leaves a port
  char_ns_ = CharacterTimeNs(divisor_, lcr_, clock_);
  now_ns_ = time_.NowNs();
  lines_poll_ns_ = kNoEventNs;  // the line is not open
}

Uart::~Uart() = default;

int Uart::PollFd() const {
  // Traffic on the line matters only when the receiver would take a byte
  // from it and has found the line empty; otherwise a readable descriptor
  // would only wake the machine over and over while a byte sits unread in
  // RBR or bytes already taken from the line wait for their time.
  if (!line_open_ || line_lent_ || ReceiverFull() || (mcr_ & kMcrLoopback) ||
      waiting_pos_ < waiting_end_ || !rx_idle_) {
    return -1;
  }
  return line_->PollFd();
}

inline void Uart::UpdateInterrupts() {
  uint8_t id = kIirNoInterrupt;
  if ((ier_ & kIerLineStatus) && (lsr_ & kLsrErrors)) {
    id = kIirLineStatus;
  } else if ((ier_ & kIerReceivedData) && (rx_timed_out_ || ReceivedCount() >= TriggerLevel())) {
    // Without FIFOs the level is one byte: data ready.
    id = rx_timed_out_ ? kIirReceiveTimeout : kIirReceivedData;
    rx_quiet_burst_ = false;
  } else if ((ier_ & kIerTransmitterEmpty) && thre_interrupt_) {
    id = kIirTransmitterEmpty;
  } else if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas)) {
    id = kIirModemStatus;
  }
  iir_ = FifosOn() ? static_cast<uint8_t>(id | kIirFifosEnabled) : id;
  // OUT2 opens the PC's interrupt buffer; in loopback the chip holds OUT2's
  // pin inactive, so nothing reaches the interrupt controller.
  SetIrqLine(id != kIirNoInterrupt && (mcr_ & (kMcrOut2 | kMcrLoopback)) == kMcrOut2);
}

uint8_t Uart::ReadRbr() {
  // A read of RBR clears data ready and the receive interrupt.
  const uint8_t value = rbr_;
  if (!(lsr_ & kLsrDataReady)) return value;
  lsr_ &= static_cast<uint8_t>(~kLsrDataReady);
  const bool was_timed_out = rx_timed_out_;
  if (FifosOn()) {
    // A read starts the character time-out again.
    rx_timed_out_ = false;
    rx_timeout_ns_ = now_ns_ + TimeoutNs();
  }
  if (rx_count_ > 0) {
    // Bytes queued in the receive FIFO come first.
    rbr_ = rx_fifo_[rx_head_];
    rx_head_ = (rx_head_ + 1) % kFifoCapacity;
    --rx_count_;
    lsr_ |= kLsrDataReady;
    // The cause falls with the time-out or as the FIFO drops below its
    // trigger level; other reads leave it as it is.
    if (was_timed_out || ReceivedCount() + 1 == TriggerLevel()) UpdateInterrupts();
    return value;
  }
  if (waiting_pos_ < waiting_end_ && !(mcr_ & kMcrLoopback)) {
    // The next byte of the batch follows the one just read (the receive
    // service's loop meets it at once). Data ready is set again at once,
    // so the interrupt state stays as it was.
    rbr_ = waiting_[waiting_pos_++];
    lsr_ |= kLsrDataReady;
    return value;
  }
  // The next batch waits for the program's next turn: no look at the line
  // before it.
  if (batch_turn_) ReceiveStep(now_ns_);
  UpdateInterrupts();
  return value;
}

uint8_t Uart::ReadIir() {
  const uint8_t value = iir_;
  // Reading IIR while it shows the transmitter cause acknowledges it.
  if ((value & kIirCauseBits) == kIirTransmitterEmpty) {
    thre_interrupt_ = false;
    UpdateInterrupts();
  }
  return value;
}

uint8_t Uart::ReadLsr() {
  const uint8_t value = lsr_;
  if (lsr_ & kLsrErrors) {
    lsr_ &= static_cast<uint8_t>(~kLsrErrors);
    UpdateInterrupts();
  }
  return value;
}

uint8_t Uart::Read(uint16_t offset) {
  // The receive service reads IIR, then RBR and LSR by turns, byte after
  // byte: they are tested first rather than dispatched through a table.
  const uint16_t reg = offset & 7;
  if (reg == kUartRbr && !(lcr_ & kLcrDlab)) return ReadRbr();
  if (lcr_ == kLcrEnhancedAccess && reg != kUartLcr) return ReadEnhancedAccess(reg);
  if (reg == kUartLsr) return Enhanced() && (acr_ & kAcrIcrRead) ? ReadIndexed() : ReadLsr();
  if (reg == kUartIir) return ReadIir();
  switch (reg) {
    case kUartRbr:
      return static_cast<uint8_t>(divisor_ & 0xFF);
    case kUartIer:
      if (lcr_ & kLcrDlab) return static_cast<uint8_t>(divisor_ >> 8);
      return ier_;
    case kUartLcr:
      return lcr_;
    case kUartMcr:
      return mcr_;
    case kUartMsr: {
      const uint8_t value = msr_;
      if (msr_ & kMsrDeltas) {
        msr_ &= static_cast<uint8_t>(~kMsrDeltas);
        UpdateInterrupts();
      }
      return value;
    }
    default:
      return scr_;
  }
}

uint8_t Uart::ReadEnhancedAccess(uint16_t reg) const {
  switch (reg) {
    case kUartRbr:
      return static_cast<uint8_t>(divisor_ & 0xFF);
    case kUartIer:
      return static_cast<uint8_t>(divisor_ >> 8);
    case kUartEfr:
      return efr_;
    default:
      return flow_characters_[reg - 4];
  }
}

void Uart::WriteEnhancedAccess(uint16_t reg, uint8_t value) {
  switch (reg) {
    case kUartRbr:
      WriteDivisorByte(0, value);
      return;
    case kUartIer:
      WriteDivisorByte(1, value);
      return;
    case kUartEfr:
      efr_ = value & kEfrEnhancedMode;
      FifoModeChanged();
      return;
    default:
      flow_characters_[reg - 4] = value;
      return;
  }
}

uint8_t Uart::ReadIndexed() const {
  switch (scr_) {
    case kIcrAcr:
      return acr_;
    case kIcrCpr:
      return clock_.cpr;
    case kIcrTcr:
      return clock_.tcr;
    case kIcrLineRate0:
    case kIcrLineRate1:
    case kIcrLineRate2:
      return static_cast<uint8_t>(clock_.line_rate >> (8 * (scr_ - kIcrLineRate0)));
    case kIcrId1:
      return 0x16;
    case kIcrId2:
      return 0xC9;
    case kIcrId3:
      return 0x50;
    default:
      return 0;
  }
}

void Uart::WriteIndexed(uint8_t value) {
  switch (scr_) {
    case kIcrAcr:
      acr_ = value;
      return;
    case kIcrCpr:
      clock_.cpr = value;
      break;
    case kIcrTcr:
      clock_.tcr = value & 0x0F;
      break;
    case kIcrLineRate0:
    case kIcrLineRate1:
    case kIcrLineRate2: {
      const int shift = 8 * (scr_ - kIcrLineRate0);
      clock_.line_rate = (clock_.line_rate & ~(0xFFu << shift)) | (uint32_t{value} << shift);
      break;
    }
    default:
      return;  // the identification is read-only; the rest is not modelled
  }
  FormatChanged();
  // With the latch closed the new rate is the line's at once.
  if (!(lcr_ & kLcrDlab)) ApplyParameters();
}

void Uart::Write(uint16_t offset, uint8_t value) {
  if (lcr_ == kLcrEnhancedAccess && (offset & 7) != kUartLcr) {
    WriteEnhancedAccess(offset & 7, value);
    return;
  }
  switch (offset & 7) {
    case kUartRbr:
      if (lcr_ & kLcrDlab) {
        WriteDivisorByte(0, value);
      } else {
        WriteThr(value);
      }
      return;
    case kUartIer:
      if (lcr_ & kLcrDlab) {
        WriteDivisorByte(1, value);
      } else {
        WriteIer(value);
      }
      return;
    case kUartFcr:
      WriteFcr(value);
      return;
    case kUartLcr:
      WriteLcr(value);
      return;
    case kUartMcr:
      WriteMcr(value);
      return;
    case kUartIcr:
      // LSR's address takes the indexed registers in enhanced mode.
      if (Enhanced()) WriteIndexed(value);
      return;
    case kUartMsr:
      return;  // a status register: writes have no effect
    default:
      scr_ = value;
      return;
  }
}

void Uart::WriteDivisorByte(int high, uint8_t value) {
  divisor_ = high != 0 ? static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8))
                       : static_cast<uint16_t>((divisor_ & 0xFF00) | value);
  FormatChanged();
}

void Uart::WriteIer(uint8_t value) {
  const uint8_t before = ier_;
  ier_ = value & 0x0F;
  // Enabling the transmitter interrupt while THR is empty raises it at once.
  if ((ier_ & kIerTransmitterEmpty) && !(before & kIerTransmitterEmpty) && (lsr_ & kLsrThre)) {
    thre_interrupt_ = true;
  }
  UpdateInterrupts();
}

void Uart::WriteLcr(uint8_t value) {
  lcr_ = value;
  FormatChanged();
  if (line_open_) ApplyBreak();
  if (lcr_ & kLcrDlab) return;
  format_written_ = true;
  if (line_open_) {
    ApplyParameters();
  } else {
    OpenLineWhenInUse();
  }
}

void Uart::WriteMcr(uint8_t value) {
  const bool was_loopback = (mcr_ & kMcrLoopback) != 0;
  mcr_ = value & 0x1F;
  const bool loopback = (mcr_ & kMcrLoopback) != 0;
  if (line_open_ && !(mcr_ & kMcrOut2)) CloseLine();
  if (loopback) {
    SetModemInputs(LoopbackInputs());
  } else {
    if (ApplyLines()) lines_poll_ns_ = now_ns_;  // a loopback plug answers at once
    if (was_loopback) SetModemInputs(line_inputs_);
  }
  OpenLineWhenInUse();
  UpdateInterrupts();
}

void Uart::Advance(uint64_t now_ns) {
  now_ns_ = std::max(now_ns_, now_ns);
  if (line_open_ && (now_ns_ >= lines_poll_ns_ || now_ns_ >= line_->NextServiceNs())) {
    lines_poll_ns_ = now_ns_ + kLinesPollNs;
    line_->Service(now_ns_);
    line_inputs_ = line_->Lines();
    if (!(mcr_ & kMcrLoopback)) SetModemInputs(line_inputs_);
  }
  // The transmitter has work only while a byte is being sent or waits in THR.
  if (tx_busy_ || tx_count_ > 0) TransmitStep(now_ns_);
  ReceiveStep(now_ns_);
  if (FifosOn() && !rx_timed_out_ && now_ns_ >= rx_timeout_ns_) {
    const size_t count = ReceivedCount();
    rx_timed_out_ = count > 0 && count < TriggerLevel();
  }
  // Past the time-out the burst has been raised, or nobody takes it.
  if (now_ns_ >= rx_timeout_ns_) rx_quiet_burst_ = false;
  UpdateInterrupts();
}

uint64_t Uart::NextEventNs() const {
  uint64_t next = line_open_ ? std::min(lines_poll_ns_, line_->NextServiceNs()) : kNoEventNs;
  if (tx_busy_) {
    // The bytes behind the one being sent change nothing a program sees
    // until the FIFO runs empty (THRE), except in loopback, where each
    // reaches the receiver: the machine need not wake for each.
    const uint64_t behind = (mcr_ & kMcrLoopback) || tx_count_ == 0 ? 0 : tx_count_ - 1;
    next = std::min(next, tx_done_ns_ + behind * char_ns_);
  }
  if (!tx_busy_ && tx_count_ > 0) next = std::min(next, std::max(tx_retry_ns_, now_ns_));
  const size_t count = ReceivedCount();
  const size_t level = TriggerLevel();  // one byte without FIFOs
  // The time-out can come only once no more bytes are entering.
  if (count > 0 && count < level && !rx_timed_out_ &&
      (waiting_pos_ == waiting_end_ || (mcr_ & kMcrLoopback))) {
    next = std::min(next, std::max(rx_timeout_ns_, now_ns_));
  }
  // Bytes entering the receiver matter to a program once they reach the
  // trigger level (the time-out takes care of fewer).
  if (line_open_ && count < level && !(mcr_ & kMcrLoopback)) {
    if (waiting_pos_ < waiting_end_) {
      // The rest of a batch enters as soon as the receiver has room.
      next = std::min(next, now_ns_);
    } else if (batch_turn_ && !line_lent_ && (!rx_idle_ || line_->PollFd() < 0)) {
      // The line gave bytes at the last look and may hold more, or a pause
      // in the stream is looked at again shortly; a line without a
      // descriptor to wake on is asked from time to time. Without the
      // program's turn the next batch waits for it.
      next = std::min(next, std::max(rx_retry_ns_, now_ns_));
    }
  }
  return next;
}

void Uart::LendLine(bool lent) {
  line_lent_ = lent;
  batch_was_full_ = false;
  // Back from a transfer, the line is looked at again at once.
  rx_idle_ = false;
  rx_retry_ns_ = 0;
}

uint64_t Uart::PromptEventNs() const {
  // A full batch says the line holds more: the next one is read at once,
  // not with the next frame.
  if (line_open_ && !(mcr_ & kMcrLoopback) && batch_was_full_ && waiting_pos_ == waiting_end_) {
    return now_ns_;
  }
  // The first bytes after a quiet line, below the trigger level, raise
  // their cause at the character time-out: they are drawn at once.
  const size_t count = ReceivedCount();
  if (rx_quiet_burst_ && count > 0 && count < TriggerLevel() && !rx_timed_out_) {
    return std::max(rx_timeout_ns_, now_ns_);
  }
  return kNoEventNs;
}

uint64_t Uart::DrainedNs() const {
  if (!tx_busy_ || tx_count_ == 0) return kNoEventNs;
  return tx_done_ns_ + tx_count_ * char_ns_;
}

void Uart::PollFdWatched(bool readable, uint64_t now_ns) {
  if (!line_open_) return;
  line_->Watched(now_ns);
  if (readable) {
    rx_retry_ns_ = 0;  // bytes (or a hang-up) wait: look at the next step
  } else if (rx_idle_ && waiting_pos_ == waiting_end_) {
    // As good as a look that found nothing when the wait ended.
    rx_retry_ns_ = std::max(rx_retry_ns_, now_ns + kIdleLookNs);
  }
}

bool Uart::ReadLine(uint64_t now_ns) {
  // Only a line with a descriptor costs a system call per look.
  const bool has_fd = line_->PollFd() >= 0;
  if (line_lent_ || !batch_turn_ || (has_fd && now_ns < rx_retry_ns_)) return false;
  waiting_pos_ = 0;
  waiting_end_ = line_->Read(waiting_, kReceiveBatchBytes);
  batch_was_full_ = waiting_end_ == kReceiveBatchBytes;
  line_errors_ = static_cast<uint8_t>(line_errors_ | (line_->TakeLineErrors() & kLsrErrors));
  if (waiting_end_ == 0) {
    if (has_fd && now_ns < last_bytes_ns_ + kStreamNs) {
      // A pause in a stream: not woken on, looked at again shortly and at
      // the program's next turn (so a catch-up looks once), and what came
      // meanwhile is read then.
      rx_retry_ns_ = now_ns + kStreamLookNs;
      batch_turn_ = false;
      return false;
    }
    rx_idle_ = true;
    rx_retry_ns_ = now_ns + (has_fd ? kIdleLookNs : kQuietLinePollNs);
    return false;
  }
  last_bytes_ns_ = now_ns;
  batch_turn_ = false;
  return true;
}

bool Uart::TakeWaitingByte(uint8_t& byte, uint64_t now_ns, bool& was_idle) {
  was_idle = false;
  if (waiting_pos_ == waiting_end_ && !ReadLine(now_ns)) return false;
  was_idle = rx_idle_;
  rx_idle_ = false;
  byte = waiting_[waiting_pos_++];
  return true;
}

void Uart::ReceiveStep(uint64_t now_ns) {
  // Bytes wait on the host side while RBR (the FIFO) is full and while the
  // chip is in loopback (its receiver then hears only its own transmitter).
  if (!line_open_ || (mcr_ & kMcrLoopback)) return;
  while (!ReceiverFull() && ReceiveOne(now_ns)) {
  }
}

bool Uart::ReceiveOne(uint64_t now_ns) {
  uint8_t byte = 0;
  bool was_idle = false;
  if (!TakeWaitingByte(byte, now_ns, was_idle)) return false;
  QueueReceived(byte);
  lsr_ |= line_errors_;
  line_errors_ = 0;
  if (was_idle) rx_quiet_burst_ = true;
  rx_timeout_ns_ = now_ns + TimeoutNs();
  return true;
}

void Uart::QueueReceived(uint8_t byte) {
  if (!(lsr_ & kLsrDataReady)) {
    rbr_ = byte;
    lsr_ |= kLsrDataReady;
    return;
  }
  rx_fifo_[(rx_head_ + rx_count_) % kFifoCapacity] = byte;
  ++rx_count_;
}

void Uart::FormatChanged() { char_ns_ = CharacterTimeNs(divisor_, lcr_, clock_); }

void Uart::DeliverToReceiver(uint8_t byte) {
  if (!ReceiverFull()) {
    QueueReceived(byte);
    rx_timeout_ns_ = now_ns_ + TimeoutNs();
    return;
  }
  // Overrun: a 16450's RBR is overwritten; a full FIFO keeps what it holds
  // and the new byte is lost.
  lsr_ |= kLsrOverrun;
  if (!FifosOn()) rbr_ = byte;
}

void Uart::FifoModeChanged() {
  if (!FifosOn()) {
    fifo_depth_ = 1;
    trigger_level_ = 1;
    return;
  }
  static constexpr uint8_t kLevels[] = {1, 4, 8, 14};
  static constexpr uint8_t kEnhancedLevels[] = {16, 32, 112, 120};
  const size_t index = (fcr_ & kFcrTriggerBits) >> 6;
  fifo_depth_ = Enhanced() ? kEnhancedFifoDepth : kFifoDepth;
  trigger_level_ = Enhanced() ? kEnhancedLevels[index] : kLevels[index];
}

void Uart::WriteFcr(uint8_t value) {
  const bool was_on = FifosOn();
  // Bits other than 0 take effect only with it; the clearing bits are not kept.
  fcr_ = (value & kFcrEnable)
             ? static_cast<uint8_t>(value & ~(kFcrClearReceive | kFcrClearTransmit))
             : uint8_t{0};
  FifoModeChanged();
  if (FifosOn() != was_on) {
    ClearTransmitFifo();
    ClearReceiveFifo();
  } else if (FifosOn()) {
    if (value & kFcrClearTransmit) ClearTransmitFifo();
    if (value & kFcrClearReceive) {
      ClearReceiveFifo();
      lsr_ &= static_cast<uint8_t>(~kLsrDataReady);
    }
  }
  UpdateInterrupts();
}

void Uart::ClearReceiveFifo() {
  rx_count_ = 0;
  rx_timed_out_ = false;
}

void Uart::ClearTransmitFifo() {
  if (tx_count_ == 0) return;
  tx_count_ = 0;
  tx_handed_ = 0;
  lsr_ |= kLsrThre;
  if (!tx_busy_) lsr_ |= kLsrTemt;
  thre_interrupt_ = true;
}

void Uart::WriteThr(uint8_t value) {
  thr_ = value;
  if (tx_count_ >= FifoDepth()) {
    // Full: the byte takes the place of the newest one waiting, unless the
    // line has that one already.
    if (tx_handed_ < tx_count_) tx_fifo_[(tx_head_ + tx_count_ - 1) % kFifoCapacity] = value;
    return;
  }
  tx_fifo_[(tx_head_ + tx_count_) % kFifoCapacity] = value;
  ++tx_count_;
  lsr_ &= static_cast<uint8_t>(~(kLsrThre | kLsrTemt));
  thre_interrupt_ = false;
  TransmitStep(now_ns_);
  UpdateInterrupts();
}

bool Uart::StartShifting(uint64_t start_ns, size_t due) {
  // The line is handed a byte as its character starts, and with it those
  // behind it whose characters have started as well (a machine that lets
  // time pass in steps meets several at once), in one write. A line that
  // cannot take it yet (a device whose output is full) leaves it in THR
  // with THRE clear, as a slower line would, and it is offered again later.
  // While the break bit holds the line spacing, the character is shifted
  // out into the break and never reaches the far end.
  if (tx_handed_ == 0 && line_open_ && !(mcr_ & kMcrLoopback) && !(lcr_ & kLcrBreak)) {
    const size_t run = std::min({due, tx_count_, kFifoCapacity - tx_head_});
    const size_t taken = line_->Write(&tx_fifo_[tx_head_], run);
    if (taken == 0) {
      tx_retry_ns_ = start_ns + std::max(char_ns_, kHeldByteRetryNs);
      return false;
    }
    tx_handed_ = taken;
    if (line_->PollFd() < 0) rx_retry_ns_ = 0;  // a plug may hand it straight back
  }
  if (tx_handed_ > 0) --tx_handed_;
  // The oldest byte moves into the shift register.
  tsr_ = tx_fifo_[tx_head_];
  tx_head_ = (tx_head_ + 1) % kFifoCapacity;
  --tx_count_;
  tx_busy_ = true;
  tx_done_ns_ = start_ns + char_ns_;
  if (tx_count_ == 0) {
    lsr_ |= kLsrThre;
    thre_interrupt_ = true;
  }
  return true;
}

void Uart::FinishShifting() {
  tx_busy_ = false;
  if (mcr_ & kMcrLoopback) DeliverToReceiver(tsr_);
}

void Uart::TransmitStep(uint64_t now_ns) {
  if (!pacing_) {
    while (tx_count_ > 0 && now_ns >= tx_retry_ns_ && StartShifting(now_ns, tx_count_)) {
      FinishShifting();
    }
    if (tx_count_ == 0) lsr_ |= kLsrTemt;
    return;
  }
  for (;;) {
    if (tx_busy_) {
      if (now_ns < tx_done_ns_) return;
      const uint64_t done = tx_done_ns_;
      FinishShifting();
      if (tx_count_ > 0) {
        // The bytes whose characters start between done and now.
        if (StartShifting(done, (now_ns - done) / char_ns_ + 1)) continue;
        return;
      }
      lsr_ |= kLsrTemt;
      return;
    }
    if (tx_count_ == 0 || now_ns < tx_retry_ns_) return;
    if (!StartShifting(now_ns, 1)) return;
  }
}

void Uart::ApplyParameters() {
  if (!line_open_) return;
  const LineParams params = Parameters();
  if (params_applied_ && params == applied_params_) return;
  line_->SetParams(params);
  applied_params_ = params;
  params_applied_ = true;
}

bool Uart::ApplyLines() {
  if (!line_open_ || (mcr_ & kMcrLoopback)) return false;  // the line keeps what it had
  const uint8_t lines = mcr_ & (kMcrDtr | kMcrRts);
  if (lines_applied_ && lines == applied_lines_) return false;
  line_->SetLines((lines & kMcrDtr) != 0, (lines & kMcrRts) != 0);
  applied_lines_ = lines;
  lines_applied_ = true;
  return true;
}

void Uart::OpenLineWhenInUse() {
  if (line_open_ || !format_written_ || (mcr_ & (kMcrOut2 | kMcrLoopback)) != kMcrOut2) return;
  line_open_ = true;
  // A device that is not there yet is looked for by the line itself; until
  // it appears the line reads empty and its inputs low.
  line_->Open();
  params_applied_ = false;
  lines_applied_ = false;
  ApplyParameters();
  ApplyLines();
  break_applied_ = false;
  ApplyBreak();
  line_inputs_ = line_->Lines();
  SetModemInputs(line_inputs_);
  lines_poll_ns_ = now_ns_ + kLinesPollNs;
  rx_idle_ = true;
  rx_retry_ns_ = 0;  // what the device holds already is taken at the next step
}

void Uart::ApplyBreak() {
  const bool on = (lcr_ & kLcrBreak) != 0;
  if (on == break_applied_) return;
  line_->SetBreak(on);
  break_applied_ = on;
}

void Uart::CloseLine() {
  line_open_ = false;
  format_written_ = false;
  if (break_applied_) line_->SetBreak(false);
  break_applied_ = false;
  line_->Close();
  tx_handed_ = 0;
  // Bytes taken from the device and not yet received go with it.
  waiting_pos_ = 0;
  waiting_end_ = 0;
  line_errors_ = 0;
  rx_idle_ = true;
  line_inputs_ = ModemInputs{};
  lines_poll_ns_ = kNoEventNs;
  if (!(mcr_ & kMcrLoopback)) SetModemInputs(line_inputs_);
}

ModemInputs Uart::LoopbackInputs() const {
  ModemInputs in;
  in.cts = (mcr_ & kMcrRts) != 0;
  in.dsr = (mcr_ & kMcrDtr) != 0;
  in.ri = (mcr_ & kMcrOut1) != 0;
  in.dcd = (mcr_ & kMcrOut2) != 0;
  return in;
}

void Uart::SetModemInputs(ModemInputs in) {
  const uint8_t before = msr_;
  uint8_t now = 0;
  if (in.cts) now |= kMsrCts;
  if (in.dsr) now |= kMsrDsr;
  if (in.ri) now |= kMsrRi;
  if (in.dcd) now |= kMsrDcd;
  uint8_t deltas = before & kMsrDeltas;
  const uint8_t changed = static_cast<uint8_t>(before ^ now);
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  if ((before & kMsrRi) && !(now & kMsrRi)) deltas |= kMsrTrailingRi;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  msr_ = static_cast<uint8_t>(now | deltas);
}

}  // namespace porteye::platform::pc
