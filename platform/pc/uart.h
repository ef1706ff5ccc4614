// A 16450-compatible UART, an OX16C950 on a card with a 36.864 MHz crystal,
// that is a 16450 until a driver programs its extension: the registers the
// driver sees, the receiver taking what the line delivers at the host's
// pace, the transmitter sending at the programmed rate, and the line
// behind it, opened once the port is in use (OUT2 set and the format
// written). docs/uart.md says what the chip does; docs/timing.md how its
// bytes move in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pc/bridges.h"
#include "platform/pc/io_device.h"
#include "platform/pc/line_backend.h"
#include "platform/timing.h"
#include "platform/uart_registers.h"

namespace porteye::platform::pc {

// The clock extension's registers: CPR and TCR.
struct UartClock {
  uint8_t cpr = kCompatibleCpr;
  uint8_t tcr = 0;
  uint32_t line_rate = 0;  // the card's line rate register (kIcrLineRate0-2)
};

// Eighths of a crystal period in one bit (divisor 0 counts as 65536, a CPR
// below 08h as 08h, a TCR of 0 to 3 as 16 samples).
uint64_t BitEighths(uint16_t divisor, UartClock clock);
// The line format that a divisor, an LCR value and the clock stand for; the
// rate is the one the line is asked for (see the top).
LineParams ParametersFrom(uint16_t divisor, uint8_t lcr, UartClock clock = {});
// Nanoseconds one character takes on the line: start, data, parity and stop
// bits, at the rate the registers make.
uint64_t CharacterTimeNs(uint16_t divisor, uint8_t lcr, UartClock clock = {});

class Uart : public IoDevice {
 public:
  // The line is opened by whoever made it; the UART only uses it.
  Uart(TimeSource& time, std::unique_ptr<LineBackend> line);
  ~Uart() override;

  uint8_t Read(uint16_t offset) override;
  void Write(uint16_t offset, uint8_t value) override;
  void Advance(uint64_t now_ns) override;
  // The line's descriptor while the receiver wants its next byte, else -1.
  int PollFd() const override;
  // A wait that saw the descriptor quiet spares the looks at the line for a
  // while; one that saw it readable brings the next look forward.
  void PollFdWatched(bool readable, uint64_t now_ns) override;
  // The next batch may be read from the line.
  void ProgramTurn() override { batch_turn_ = true; }
  uint64_t NextEventNs() const override;
  // While bytes wait in THR (the FIFO): when the last of them has gone.
  uint64_t DrainedNs() const override;
  // While the first bytes after a quiet line wait in the receive FIFO
  // below its trigger level: the next event.
  uint64_t PromptEventNs() const override;

  // With pacing off the transmitter is always ready and the receive FIFO
  // has no character time-out (benchmarks).
  void SetPacing(bool on) { pacing_ = on; }
  bool Pacing() const { return pacing_; }

  LineBackend& Line() { return *line_; }
  const LineBackend* Line() const override { return line_.get(); }
  // A file transfer has the line while lent: the receiver takes nothing
  // from it and the UART does not wait on its descriptor; the registers,
  // the modem lines and the transmitter stay as they are.
  void LendLine(bool lent);
  bool LineLent() const { return line_lent_; }
  // True while the port is in use and the line is open (see the top).
  bool LineOpen() const { return line_open_; }
  // The latest time the UART has been taken to (device time).
  uint64_t NowNs() const { return now_ns_; }
  // The line format the registers describe now.
  LineParams Parameters() const { return ParametersFrom(divisor_, lcr_, clock_); }

  // The registers as the chip holds them, for onlookers (tests); the
  // driver goes through Read and Write.
  uint8_t rbr() const { return rbr_; }
  uint8_t thr() const { return thr_; }
  uint8_t ier() const { return ier_; }
  uint8_t iir() const { return iir_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint8_t lsr() const { return lsr_; }
  uint8_t msr() const { return msr_; }
  uint8_t scr() const { return scr_; }
  uint8_t fcr() const { return fcr_; }  // as written, without the clearing bits; 0 while off
  uint16_t divisor() const { return divisor_; }
  uint8_t efr() const { return efr_; }
  uint8_t acr() const { return acr_; }
  const UartClock& clock() const { return clock_; }

 private:
  // The registers as the chip holds them.
  uint8_t rbr_ = 0;
  uint8_t thr_ = 0;
  uint8_t ier_ = 0;
  uint8_t iir_ = kIirNoInterrupt;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = kLsrThre | kLsrTemt;
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint8_t fcr_ = 0;        // as written, without the clearing bits; 0 while the FIFOs are off
  uint16_t divisor_ = 12;  // 9600 baud
  // The extension (docs/uart.md).
  uint8_t efr_ = 0;
  uint8_t acr_ = 0;
  UartClock clock_;
  uint8_t flow_characters_[4] = {};  // XON1, XON2, XOFF1, XOFF2 behind LCR = BFh

  void UpdateInterrupts();
  uint8_t ReadRbr();
  uint8_t ReadIir();
  uint8_t ReadLsr();
  bool Enhanced() const { return (efr_ & kEfrEnhancedMode) != 0; }
  bool FifosOn() const { return (fcr_ & kFcrEnable) != 0; }
  // Bytes THR (RBR) takes: 1 while the FIFOs are off.
  size_t FifoDepth() const { return fifo_depth_; }
  // The bytes the receiver holds: RBR's and those queued behind it.
  size_t ReceivedCount() const { return ((lsr_ & kLsrDataReady) ? 1u : 0u) + rx_count_; }
  // The received-data cause's level in bytes (1 without FIFOs).
  size_t TriggerLevel() const { return trigger_level_; }
  // Takes the FIFOs' depth and trigger level from FCR and EFR as written.
  void FifoModeChanged();
  // The character time-out's span; none without pacing.
  uint64_t TimeoutNs() const { return pacing_ ? kTimeoutCharacters * char_ns_ : 0; }
  // The receiver takes no byte from the line while it is full.
  bool ReceiverFull() const { return ReceivedCount() >= FifoDepth(); }
  // Puts a byte into RBR, or behind it in the receive FIFO.
  void QueueReceived(uint8_t byte);
  // One byte from the line into the receiver, if its time has come.
  bool ReceiveOne(uint64_t now_ns);
  void WriteFcr(uint8_t value);
  // DLL (high 0) or DLM (high 1).
  void WriteDivisorByte(int high, uint8_t value);
  void WriteIer(uint8_t value);
  void WriteLcr(uint8_t value);
  void WriteMcr(uint8_t value);
  void WriteThr(uint8_t value);
  void ClearTransmitFifo();
  // Empties the bytes queued behind RBR (RBR itself stays).
  void ClearReceiveFifo();
  bool line_lent_ = false;
  uint8_t ReadIndexed() const;
  void WriteIndexed(uint8_t value);
  uint8_t ReadEnhancedAccess(uint16_t reg) const;
  void WriteEnhancedAccess(uint16_t reg, uint8_t value);
  void ReceiveStep(uint64_t now_ns);
  bool TakeWaitingByte(uint8_t& byte, uint64_t now_ns, bool& was_idle);
  // Asks the line for the next batch once the one before is used up and
  // the program has had its turn (unless too soon); true when it gave some.
  [[gnu::noinline]] bool ReadLine(uint64_t now_ns);

  void DeliverToReceiver(uint8_t byte);
  void FormatChanged();
  void TransmitStep(uint64_t now_ns);
  // Moves the oldest byte of THR (the FIFO) into the shift register, its
  // character starting at start_ns. The line is handed it, together with
  // those behind it of the due bytes whose characters have started too.
  // False when the line does not take the byte yet: it stays in THR.
  bool StartShifting(uint64_t start_ns, size_t due);
  void FinishShifting();
  void ApplyParameters();
  // Hands LCR's break bit to the line when it changed.
  void ApplyBreak();
  // Hands DTR and RTS to the line; true when they changed.
  bool ApplyLines();
  void SetModemInputs(ModemInputs inputs);
  ModemInputs LoopbackInputs() const;
  void OpenLineWhenInUse();
  void CloseLine();

  TimeSource& time_;
  std::unique_ptr<LineBackend> line_;
  bool pacing_ = true;
  bool thre_interrupt_ = false;  // the THRE cause, until IIR shows it or THR is written
  bool line_open_ = false;       // the port is in use: the line is open
  bool format_written_ = false;  // LCR written (DLAB clear) since the line was last closed

  uint64_t now_ns_ = 0;          // the latest time the UART has seen
  uint64_t char_ns_ = 0;         // one character at the current format
  bool batch_turn_ = true;       // the next batch may be read (the program's turn came)
  bool batch_was_full_ = false;  // the last read gave a whole batch: the line holds more
  uint64_t rx_retry_ns_ = 0;     // when to ask an idle line again
  bool rx_idle_ = true;          // the line had nothing the last time it was asked
  uint64_t last_bytes_ns_ = 0;   // when the line last gave bytes
  // THR, the transmit FIFO while the FIFOs are on: tx_count_ bytes from
  // tx_head_ on, of which the first tx_handed_ the line already has.
  static constexpr size_t kFifoCapacity = kEnhancedFifoDepth;
  uint8_t tx_fifo_[kFifoCapacity] = {};
  size_t tx_head_ = 0;
  size_t tx_count_ = 0;
  size_t tx_handed_ = 0;
  // Bytes behind RBR in the receive FIFO.
  uint8_t rx_fifo_[kFifoCapacity] = {};
  size_t rx_head_ = 0;
  size_t rx_count_ = 0;
  // The character time-out: when it falls due while bytes wait below the
  // trigger level, and whether it has.
  uint64_t rx_timeout_ns_ = 0;
  bool rx_timed_out_ = false;
  // Bytes after a quiet line have entered and not yet raised the cause.
  bool rx_quiet_burst_ = false;
  uint8_t tsr_ = 0;  // the transmitter shift register
  bool tx_busy_ = false;
  uint64_t tx_done_ns_ = 0;     // when the shift register has sent its byte
  uint64_t tx_retry_ns_ = 0;    // when a byte the line did not take is offered again
  uint64_t lines_poll_ns_ = 0;  // when the modem inputs are read next
  ModemInputs line_inputs_{};   // the line's inputs as last read
  uint8_t line_errors_ = 0;     // reported by the line, shown with the next byte
  // What FCR and EFR make of the FIFOs: their depth and the received-data
  // cause's level.
  size_t fifo_depth_ = 1;
  size_t trigger_level_ = 1;
  bool params_applied_ = false;
  LineParams applied_params_{};
  bool lines_applied_ = false;
  bool break_applied_ = false;  // the line holds a break
  uint8_t applied_lines_ = 0;

  // The batch: bytes the line has delivered that the receiver has not
  // taken yet.
  uint8_t waiting_[kReceiveBatchBytes] = {};
  size_t waiting_pos_ = 0;
  size_t waiting_end_ = 0;
};

}  // namespace porteye::platform::pc
