#include "platform/host/telnet_cpc.h"

#include "platform/host/line_format.h"

namespace porteye::platform::host {

using namespace telnet;

namespace {

constexpr int kNone = -1;

// Where an option the client does itself sits in its table, kNone when it
// is refused.
int LocalIndex(uint8_t option) {
  switch (option) {
    case kBinary:
      return 0;
    case kSuppressGoAhead:
      return 1;
    case kComPort:
      return 2;
    default:
      return kNone;
  }
}

// The same for an option the server may do: COM-PORT-OPTION is the client's.
int RemoteIndex(uint8_t option) { return option == kComPort ? kNone : LocalIndex(option); }

uint8_t ParityCode(char parity) {
  switch (parity) {
    case 'O':
      return 2;
    case 'E':
      return 3;
    case 'M':
      return 4;
    case 'S':
      return 5;
    default:
      return 1;
  }
}

char ParityFromCode(uint8_t code, char otherwise) {
  switch (code) {
    case 1:
      return 'N';
    case 2:
      return 'O';
    case 3:
      return 'E';
    case 4:
      return 'M';
    case 5:
      return 'S';
    default:
      return otherwise;
  }
}

}  // namespace

void TelnetCpc::Start() {
  state_ = State::kData;
  out_.clear();
  for (Option& o : local_) o = Option::kNo;
  for (Option& o : remote_) o = Option::kNo;
  com_port_ = ComPort::kAsked;
  controls_sent_ = false;
  format_sent_.reset();
  lines_sent_.reset();
  break_sent_ = false;
  answered_ = asked_;
  modem_state_ = 0;
  modem_state_told_ = false;
  line_errors_ = 0;
  suspended_ = false;
  Ask(kWill, kComPort);
  Ask(kDo, kBinary);
  Ask(kWill, kBinary);
  Ask(kDo, kSuppressGoAhead);
  Ask(kWill, kSuppressGoAhead);
}

void TelnetCpc::Ask(uint8_t verb, uint8_t option) {
  Option& o = verb == kWill ? local_[LocalIndex(option)] : remote_[RemoteIndex(option)];
  o = Option::kWantYes;
  Command(verb, option);
}

void TelnetCpc::Command(uint8_t verb, uint8_t option) { out_.Append({kIac, verb, option}); }

bool TelnetCpc::Feed(uint8_t byte, uint8_t* data) {
  switch (state_) {
    case State::kData:
      return DataByte(byte, data);
    case State::kCr:
      // Without BINARY the server sends a lone CR as CR NUL.
      state_ = State::kData;
      if (byte == 0) return false;
      return DataByte(byte, data);
    case State::kIac:
      return CommandByte(byte, data);
    case State::kOption:
      state_ = State::kData;
      Negotiate(verb_, byte);
      return false;
    case State::kSb:
    case State::kSbIac:
      return SubNegotiationByte(byte, data);
  }
  return false;
}

bool TelnetCpc::CommandByte(uint8_t byte, uint8_t* data) {
  state_ = State::kData;
  if (byte == kIac) {
    *data = kIac;
    return true;
  }
  if (byte >= kWill) {
    verb_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    sb_.clear();
    state_ = State::kSb;
  }
  return false;  // NOP, GO-AHEAD and the other one-byte commands mean nothing here
}

bool TelnetCpc::SubNegotiationByte(uint8_t byte, uint8_t* data) {
  if (state_ == State::kSb) {
    if (byte == kIac) {
      state_ = State::kSbIac;
    } else if (sb_.size() < kSbLimit) {
      sb_.push_back(byte);
    }
    return false;
  }
  if (byte == kIac) {
    if (sb_.size() < kSbLimit) sb_.push_back(kIac);
    state_ = State::kSb;
    return false;
  }
  if (byte == kSe) {
    state_ = State::kData;
    SubNegotiation();
    return false;
  }
  // A command inside a subnegotiation ends it unread.
  return CommandByte(byte, data);
}

bool TelnetCpc::DataByte(uint8_t byte, uint8_t* data) {
  if (byte == kIac) {
    state_ = State::kIac;
    return false;
  }
  if (byte == '\r' && !BinaryIn()) state_ = State::kCr;
  *data = byte;
  return true;
}

size_t TelnetCpc::Receive(const uint8_t* in, size_t size, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = 0;
    if (Feed(in[i], &byte)) out[n++] = byte;
  }
  return n;
}

void TelnetCpc::Negotiate(uint8_t verb, uint8_t option) {
  const bool local = verb == kDo || verb == kDont;
  const int index = local ? LocalIndex(option) : RemoteIndex(option);
  const bool enable = verb == kDo || verb == kWill;
  const uint8_t agree = local ? kWill : kDo;
  const uint8_t refuse = local ? kWont : kDont;
  if (index == kNone) {
    // An option the client does not know stays off: a request to turn it
    // on is refused, one to turn it off is already met.
    if (enable) Command(refuse, option);
    return;
  }
  Option& o = local ? local_[index] : remote_[index];
  if (enable) {
    if (o == Option::kYes) return;  // on already: no answer
    // A request of the server's is agreed to; the answer to one of ours needs none.
    if (o == Option::kNo) Command(agree, option);
    o = Option::kYes;
    if (local && option == kComPort) ComPortAgreed();
    return;
  }
  if (o == Option::kNo) return;  // off already: no answer
  // The server turns off what was on (agreed to), or refuses our request (no answer).
  if (o == Option::kYes) Command(refuse, option);
  o = Option::kNo;
  if (local && option == kComPort) com_port_ = ComPort::kRefused;
}

void TelnetCpc::ComPortAgreed() {
  com_port_ = ComPort::kAgreed;
  // Flow control is the program's own: the server passes everything on.
  const uint8_t no_flow_out = kControlNoFlowOut;
  const uint8_t no_flow_in = kControlNoFlowIn;
  const uint8_t line_mask = kLineStateErrors;
  const uint8_t modem_mask = 0xFF;
  if (!controls_sent_) {
    SendSb(kSetControl, &no_flow_out, 1);
    SendSb(kSetControl, &no_flow_in, 1);
    SendSb(kSetLineStateMask, &line_mask, 1);
    SendSb(kSetModemStateMask, &modem_mask, 1);
    controls_sent_ = true;
  }
  // The server keeps what it was sent while the option was off; what
  // changed meanwhile is sent now.
  if (have_params_ && format_sent_ != asked_) SendFormat();
  if (have_lines_ && lines_sent_ != std::pair{dtr_, rts_}) SendLines();
  if (break_ != break_sent_) SendBreak();
}

void TelnetCpc::SubNegotiation() {
  if (sb_.size() < 2 || sb_[0] != kComPort || sb_[1] <= kServerOffset) return;
  Answer(static_cast<uint8_t>(sb_[1] - kServerOffset), sb_.data() + 2, sb_.size() - 2);
}

void TelnetCpc::Answer(uint8_t command, const uint8_t* value, size_t size) {
  switch (command) {
    case kNotifyLineState:
      if (size >= 1) line_errors_ |= value[0] & kLineStateErrors;
      return;
    case kNotifyModemState:
      if (size >= 1) {
        modem_state_ = value[0];
        modem_state_told_ = true;
      }
      return;
    case kFlowControlSuspend:
      suspended_ = true;
      return;
    case kFlowControlResume:
      suspended_ = false;
      return;
    case kSetBaudRate:
      if (size < 4) return;
      answered_.baud_rate = static_cast<int32_t>(static_cast<uint32_t>(value[0]) << 24 |
                                                 static_cast<uint32_t>(value[1]) << 16 |
                                                 static_cast<uint32_t>(value[2]) << 8 | value[3]);
      break;
    case kSetDataSize:
      if (size < 1) return;
      answered_.data_bits = value[0] >= 5 && value[0] <= 8 ? value[0] : 0;
      break;
    case kSetParity:
      if (size < 1) return;
      answered_.parity = ParityFromCode(value[0], '?');
      break;
    case kSetStopSize:
      if (size < 1) return;
      answered_.stop_bits = value[0] == 1 ? 1 : value[0] == 2 || value[0] == 3 ? 2 : 0;
      break;
    default:
      return;  // the answers to SET-CONTROL and the masks say nothing the line needs
  }
  if (have_params_ && !FormatTaken(asked_, answered_)) refused_ = Refusal{asked_, answered_};
}

void TelnetCpc::SendSb(uint8_t command, const uint8_t* value, size_t size) {
  out_.Append({kIac, kSb, kComPort, command});
  for (size_t i = 0; i < size; ++i) {
    out_.push_back(value[i]);
    if (value[i] == kIac) out_.push_back(kIac);
  }
  out_.Append({kIac, kSe});
}

void TelnetCpc::SendData(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    out_.push_back(data[i]);
    if (data[i] == kIac) {
      out_.push_back(kIac);
    } else if (data[i] == '\r' && !BinaryOut()) {
      out_.push_back(0);
    }
  }
}

void TelnetCpc::SetParams(const LineParams& params) {
  asked_ = params;
  answered_ = params;
  have_params_ = true;
  if (com_port_ == ComPort::kAgreed) SendFormat();
}

void TelnetCpc::SendFormat() {
  const auto baud = static_cast<uint32_t>(asked_.baud_rate);
  const uint8_t rate[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                           static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  const auto size = static_cast<uint8_t>(asked_.data_bits);
  const uint8_t parity = ParityCode(asked_.parity);
  // Two stop bits with five data bits are one and a half.
  const uint8_t stop = asked_.stop_bits == 2 ? (asked_.data_bits == 5 ? 3 : 2) : 1;
  SendSb(kSetBaudRate, rate, 4);
  SendSb(kSetDataSize, &size, 1);
  SendSb(kSetParity, &parity, 1);
  SendSb(kSetStopSize, &stop, 1);
  format_sent_ = asked_;
}

void TelnetCpc::SetLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  have_lines_ = true;
  if (com_port_ == ComPort::kAgreed) SendLines();
}

void TelnetCpc::SendLines() {
  const uint8_t dtr = dtr_ ? kControlDtrOn : kControlDtrOff;
  const uint8_t rts = rts_ ? kControlRtsOn : kControlRtsOff;
  SendSb(kSetControl, &dtr, 1);
  SendSb(kSetControl, &rts, 1);
  lines_sent_ = std::pair{dtr_, rts_};
}

void TelnetCpc::SetBreak(bool on) {
  break_ = on;
  if (com_port_ == ComPort::kAgreed) SendBreak();
}

void TelnetCpc::SendBreak() {
  const uint8_t control = break_ ? kControlBreakOn : kControlBreakOff;
  SendSb(kSetControl, &control, 1);
  break_sent_ = break_;
}

uint8_t TelnetCpc::TakeLineErrors() {
  const uint8_t errors = line_errors_;
  line_errors_ = 0;
  return errors;
}

}  // namespace porteye::platform::host
