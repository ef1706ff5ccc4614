// The transfer link: carries a protocol program's bytes between the
// program and the line behind a UART while a file transfer runs. The UART
// lends its line for that time: its receiver reads nothing from it, its
// registers, settings and modem lines stay as they are, and it has the line
// back when the program has ended. The link sits on the I/O bus so that the
// machine's catch-ups and sleeps take it along: its descriptor wakes the
// machine when the program or the line has bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pc/io_device.h"
#include "platform/pc/transfer_program.h"
#include "platform/pc/uart.h"
#include "platform/transfer.h"

namespace porteye::platform::pc {

// The I/O address the link takes on the bus; it answers no register.
inline constexpr uint16_t kTransferLinkBase = 0x0FF0;

// The cancel lrzsz sends: eight CANs, then as many backspaces to wipe them
// from a terminal that shows them.
inline constexpr char kTransferCancel[] =
    "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08";

// Where a sender's XMODEM or YMODEM stream stands. The receiver is stop
// and wait: it reads a block, answers, then purges what came with the
// block. So a cancel must neither cut a block (the receiver purges and
// asks again) nor come before the receiver's answer to what was sent: it
// goes where the next block would.
class BlockFrames {
 public:
  // A byte from the receiver. Its request before the first block sets the
  // block's check: 'C' asks for a CRC, NAK for a checksum.
  void Reply(uint8_t byte);
  // A byte of the sender's that went to the line.
  void Sent(uint8_t byte);
  // The bytes of the block in progress not yet sent; 0 between blocks.
  size_t Owed() const { return owed_; }
  // The receiver has answered everything sent and waits for a block.
  bool Waiting() const { return owed_ == 0 && answered_; }

 private:
  size_t owed_ = 0;
  bool answered_ = true;
  bool crc_ = true;
  bool started_ = false;
};

class TransferLink final : public IoDevice, public FileTransfers {
 public:
  using UartAt = std::function<Uart*(uint16_t base)>;
  TransferLink(TimeSource& time, UartAt uart_at, TransferProgram& program);

  // ---- IoDevice ----
  uint8_t Read(uint16_t) override { return 0xFF; }
  void Write(uint16_t, uint8_t) override {}
  void Advance(uint64_t now_ns) override;
  int PollFd() const override;
  uint64_t NextEventNs() const override;

  // ---- FileTransfers ----
  std::string ProgramPackage() const override { return program_.Package(); }
  TransferStart Start(const TransferJob& job, std::string& why) override;
  TransferProgress Poll(std::string& arrived) override;
  void Cancel() override;

  bool Running() const { return uart_ != nullptr; }

 private:
  void Pump();
  void QueueCancel();

  TimeSource& time_;
  UartAt uart_at_;
  TransferProgram& program_;
  Uart* uart_ = nullptr;  // the UART whose line is lent, while a transfer runs
  uint64_t now_ns_ = 0;
  std::string to_program_;  // from the line, not yet taken by the program
  std::string to_line_;     // from the program, not yet taken by the line
  std::string arrived_;     // from the line, for the receive history
  uint64_t carried_out_ = 0;
  uint64_t carried_in_ = 0;
  bool receive_ = false;
  // A send with XMODEM or YMODEM: its blocks, so that a cancel goes after
  // the block in progress instead of cutting it.
  bool framed_ = false;
  BlockFrames frames_;
  bool cancelled_ = false;
  size_t cancel_owed_ = 0;      // the program's bytes still to go before the CANs
  bool cancel_queued_ = false;  // the CANs are in to_line_ or sent
  uint64_t cancel_ns_ = 0;
  int stop_stage_ = 0;  // 1 once SIGTERM went, 2 once SIGKILL went
  bool ended_ = false;
  TransferProgress last_;
};

}  // namespace porteye::platform::pc
