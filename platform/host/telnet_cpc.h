// The telnet layer of a network serial port with Com Port Control: a
// byte-at-a-time parser of what the server sends and a builder of what the
// client sends, with no socket of its own. The client asks for BINARY both
// ways, SUPPRESS-GO-AHEAD and COM-PORT-OPTION and refuses every other
// option; the line format, DTR and RTS become COM-PORT-OPTION commands, and
// the server's notifications give the modem inputs and the line errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/host/byte_queue.h"
#include "platform/pc/line_backend.h"

namespace porteye::platform::host {

namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kGoAhead = 249;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers each with
// the same number plus kServerOffset.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowControlSuspend = 8;
inline constexpr uint8_t kFlowControlResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr uint8_t kControlNoFlowOut = 1;
inline constexpr uint8_t kControlBreakOn = 5;
inline constexpr uint8_t kControlBreakOff = 6;
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;
inline constexpr uint8_t kControlRtsOn = 11;
inline constexpr uint8_t kControlRtsOff = 12;
inline constexpr uint8_t kControlNoFlowIn = 14;

// The line-state bits asked for: break, framing, parity and overrun (as the
// UART's LSR has them).
inline constexpr uint8_t kLineStateErrors = 0x1E;
}  // namespace telnet

class TelnetCpc {
 public:
  // Where COM-PORT-OPTION stands with the server.
  enum class ComPort { kAsked, kAgreed, kRefused };

  // A fresh connection: the client's requests are queued to be sent.
  void Start();

  // Takes one byte from the server. True when it is a data byte (in *data);
  // commands and negotiation are taken in, with their answers queued.
  bool Feed(uint8_t byte, uint8_t* data);
  // Feeds size bytes, writing the data bytes among them to out (which may
  // be in); returns how many.
  size_t Receive(const uint8_t* in, size_t size, uint8_t* out);

  // Queues data bytes for the server: FFh doubled, and CR followed by NUL
  // while the client's BINARY is off.
  void SendData(const uint8_t* data, size_t size);
  // The line format and the outputs: sent at once while COM-PORT-OPTION is
  // agreed, else held and sent when it is.
  void SetParams(const LineParams& params);
  void SetLines(bool dtr, bool rts);
  // The break state: sent while COM-PORT-OPTION is agreed; a break still on
  // when it is agreed (again) is sent then.
  void SetBreak(bool on);

  // The bytes queued for the server, in order; the caller takes off what it
  // sent. The server's requests add at most as many bytes as they take, as
  // each is answered at most once (below); the commands that follow an
  // agreement to COM-PORT-OPTION go once a connection, and again only
  // where they changed.
  ByteQueue& Outgoing() { return out_; }
  const ByteQueue& Outgoing() const { return out_; }

  ComPort ComPortState() const { return com_port_; }
  bool BinaryIn() const { return remote_[kRemoteBinary] == Option::kYes; }
  bool BinaryOut() const { return local_[kLocalBinary] == Option::kYes; }
  // The modem state the server last told (MSR bits), and whether it has.
  uint8_t ModemState() const { return modem_state_; }
  bool ModemStateTold() const { return modem_state_told_; }
  // Line errors the server told since the last call (LSR bits).
  uint8_t TakeLineErrors();
  // True while the server has asked the client to hold its data.
  bool Suspended() const { return suspended_; }

  // The latest format the server did not take as asked: what was asked and
  // what its answers gave.
  struct Refusal {
    LineParams asked;
    LineParams answered;
  };
  const std::optional<Refusal>& Refused() const { return refused_; }

 private:
  enum class State { kData, kIac, kOption, kSb, kSbIac, kCr };
  // Where an option stands, as RFC 1143 keeps it: a request is answered
  // only when it changes the option, so two sides never answer each other
  // in a loop. The client asks only to turn options on.
  enum class Option : uint8_t {
    kNo,
    kYes,
    kWantYes,  // a request of ours waits for its answer
  };
  // The options the client does itself (WILL) and lets the server do (DO).
  static constexpr size_t kLocalBinary = 0;
  static constexpr size_t kLocalSuppressGoAhead = 1;
  static constexpr size_t kLocalComPort = 2;
  static constexpr size_t kRemoteBinary = 0;
  static constexpr size_t kRemoteSuppressGoAhead = 1;
  static constexpr size_t kSbLimit = 64;

  bool DataByte(uint8_t byte, uint8_t* data);
  // The byte after an IAC; after an IAC inside a subnegotiation, the byte
  // that is neither IAC nor SE.
  bool CommandByte(uint8_t byte, uint8_t* data);
  // A byte of a subnegotiation (state kSb, or kSbIac after an IAC in it).
  bool SubNegotiationByte(uint8_t byte, uint8_t* data);
  void Negotiate(uint8_t verb, uint8_t option);
  void Command(uint8_t verb, uint8_t option);
  void SubNegotiation();
  void Answer(uint8_t command, const uint8_t* value, size_t size);
  void Ask(uint8_t verb, uint8_t option);
  void SendSb(uint8_t command, const uint8_t* value, size_t size);
  void SendFormat();
  void SendLines();
  void SendBreak();
  void ComPortAgreed();

  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sb_;
  ByteQueue out_;
  Option local_[3] = {};
  Option remote_[2] = {};
  ComPort com_port_ = ComPort::kAsked;

  // What this connection's server has been sent since the start, so that
  // an agreement given again sends only what it has not had.
  bool controls_sent_ = false;
  std::optional<LineParams> format_sent_;
  std::optional<std::pair<bool, bool>> lines_sent_;  // DTR, RTS
  bool break_sent_ = false;

  bool have_params_ = false;
  LineParams asked_{};
  LineParams answered_{};
  std::optional<Refusal> refused_;
  bool have_lines_ = false;
  bool break_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  uint8_t modem_state_ = 0;
  bool modem_state_told_ = false;
  uint8_t line_errors_ = 0;
  bool suspended_ = false;
};

}  // namespace porteye::platform::host
