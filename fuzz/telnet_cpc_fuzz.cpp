// The telnet layer of a network port against what a server may send.
//
// Input: one byte of set-up (bit 0: a line format is set before the server
// speaks, bit 1: DTR and RTS, bit 2: a break), then the server's bytes.
//
// Checked:
// - the data bytes taken out are exactly those of the server's stream that
//   telnet counts as data (IAC IAC is one FFh, CR NUL one CR while BINARY
//   is off, commands and subnegotiations none), whether the stream is fed
//   a byte at a time or in one piece read in place;
// - the client's answers come to no more bytes than the server's requests
//   took, besides what follows an agreement to COM-PORT-OPTION once;
// - what the client sends is well-formed telnet: negotiation of the client's
//   own options only (BINARY, SUPPRESS-GO-AHEAD, COM-PORT-OPTION; every
//   other one only refused), COM-PORT-OPTION subnegotiations only once the
//   server has agreed to it, and no data the program did not give;
// - line errors are only the four asked for; a rate answered more than 2 %
//   off the one asked is told as a refusal;
// - data the program sends, after the stream, reaches a fresh peer in the
//   same BINARY mode as the program gave it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/host/telnet_cpc.h"

namespace porteye::fuzz {
namespace {

using platform::host::TelnetCpc;
using namespace platform::host::telnet;

std::string TakeOutgoing(TelnetCpc& cpc) {
  std::string bytes(cpc.Outgoing().begin(), cpc.Outgoing().end());
  cpc.Outgoing().clear();
  return bytes;
}

// Telnet's framing of a server's stream, as the protocol defines it: the
// data bytes, given whether BINARY from the server is on as each comes.
class DataOfStream {
 public:
  void Take(uint8_t byte, bool binary) {
    switch (state_) {
      case kText:
        Text(byte, binary);
        return;
      case kAfterCr:
        state_ = kText;
        if (byte != 0) Text(byte, binary);
        return;
      case kAfterIac:
        state_ = kText;
        if (byte == kIac) {
          data_.push_back(static_cast<char>(kIac));
        } else if (byte >= kWill) {
          state_ = kAfterVerb;
        } else if (byte == kSb) {
          state_ = kInSub;
          sub_.clear();
        }
        return;
      case kAfterVerb:
        state_ = kText;
        return;
      case kInSub:
        if (byte == kIac) {
          state_ = kInSubIac;
        } else {
          sub_.push_back(byte);
        }
        return;
      case kInSubIac:
        // IAC IAC is a value byte; IAC SE ends it; any other command ends
        // it too and is taken as that command.
        state_ = byte == kIac ? kInSub : kText;
        if (byte == kIac) sub_.push_back(kIac);
        if (byte == kSe) SubNegotiation();
        if (byte != kIac && byte != kSe) {
          state_ = kAfterIac;
          Take(byte, binary);
        }
        return;
    }
  }
  const std::string& Data() const { return data_; }
  // The rates the server's SET-BAUDRATE answers gave, in order.
  const std::vector<uint32_t>& Rates() const { return rates_; }

 private:
  enum State { kText, kAfterCr, kAfterIac, kAfterVerb, kInSub, kInSubIac };
  void Text(uint8_t byte, bool binary) {
    if (byte == kIac) {
      state_ = kAfterIac;
      return;
    }
    data_.push_back(static_cast<char>(byte));
    if (byte == '\r' && !binary) state_ = kAfterCr;
  }
  void SubNegotiation() {
    if (sub_.size() >= 6 && sub_[0] == kComPort && sub_[1] == kServerOffset + kSetBaudRate) {
      rates_.push_back(static_cast<uint32_t>(sub_[2]) << 24 | static_cast<uint32_t>(sub_[3]) << 16 |
                       static_cast<uint32_t>(sub_[4]) << 8 | sub_[5]);
    }
  }
  State state_ = kText;
  std::string data_;
  std::vector<uint8_t> sub_;
  std::vector<uint32_t> rates_;
};

// Checks what the client sent since the last look: commands and
// COM-PORT-OPTION subnegotiations only.
class ClientStream {
 public:
  void Check(const std::string& bytes, TelnetCpc::ComPort com_port) {
    for (const char c : bytes) Take(static_cast<uint8_t>(c), com_port);
  }
  bool Idle() const { return state_ == kText; }

 private:
  enum State { kText, kAfterIac, kAfterVerb, kSubOption, kInSub, kInSubIac };
  void Take(uint8_t byte, TelnetCpc::ComPort com_port) {
    switch (state_) {
      case kText:
        FUZZ_CHECK(byte == kIac);  // the client sent data nobody gave it
        state_ = kAfterIac;
        return;
      case kAfterIac:
        FUZZ_CHECK(byte >= kSb && byte != kIac);
        verb_ = byte;
        state_ = byte == kSb ? kSubOption : kAfterVerb;
        return;
      case kAfterVerb: {
        const bool ours = byte == kBinary || byte == kSuppressGoAhead || byte == kComPort;
        const bool theirs = byte == kBinary || byte == kSuppressGoAhead;
        if (verb_ == kWill) FUZZ_CHECK(ours);
        if (verb_ == kDo) FUZZ_CHECK(theirs);
        state_ = kText;
        return;
      }
      case kSubOption:
        FUZZ_CHECK(byte == kComPort);
        FUZZ_CHECK(com_port == TelnetCpc::ComPort::kAgreed);
        state_ = kInSub;
        return;
      case kInSub:
        if (byte == kIac) state_ = kInSubIac;
        return;
      case kInSubIac:
        FUZZ_CHECK(byte == kIac || byte == kSe);
        state_ = byte == kIac ? kInSub : kText;
        return;
    }
  }
  State state_ = kText;
  uint8_t verb_ = 0;
};

constexpr uint32_t kAskedRate = 115200;
// What follows an agreement to COM-PORT-OPTION, once a connection: flow
// control off both ways, the two masks, the format, the lines and the
// break come to 85 bytes.
constexpr size_t kAgreementBytes = 96;

void SetUp(TelnetCpc& cpc, uint8_t flags) {
  cpc.Start();
  if (flags & 1) cpc.SetParams(platform::LineParams{kAskedRate, 'E', 7, 2});
  if (flags & 2) cpc.SetLines(true, false);
  if (flags & 4) cpc.SetBreak(true);
}

// A peer whose BINARY from the program is as given.
std::string ThroughFreshPeer(const std::string& sent, bool binary) {
  TelnetCpc peer;
  peer.Start();
  if (binary) {
    const uint8_t will_binary[] = {kIac, kWill, kBinary};
    uint8_t none[sizeof will_binary];
    FUZZ_CHECK(peer.Receive(will_binary, sizeof will_binary, none) == 0);
  }
  FUZZ_CHECK(peer.BinaryIn() == binary);
  std::vector<uint8_t> buffer(sent.begin(), sent.end());
  const size_t n = peer.Receive(buffer.data(), buffer.size(), buffer.data());
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string server = Bytes(data + 1, size - 1);

  // A byte at a time, with the client's answers checked as they come.
  TelnetCpc cpc;
  SetUp(cpc, flags);
  ClientStream client;
  client.Check(TakeOutgoing(cpc), cpc.ComPortState());
  DataOfStream expected;
  std::string taken;
  size_t answered = 0;
  for (const char c : server) {
    const uint8_t byte = static_cast<uint8_t>(c);
    expected.Take(byte, cpc.BinaryIn());
    uint8_t out = 0;
    if (cpc.Feed(byte, &out)) taken.push_back(static_cast<char>(out));
    const std::string answer = TakeOutgoing(cpc);
    answered += answer.size();
    client.Check(answer, cpc.ComPortState());
    FUZZ_CHECK((cpc.TakeLineErrors() & ~kLineStateErrors) == 0);
  }
  FUZZ_CHECK(taken == expected.Data());
  FUZZ_CHECK(client.Idle());
  FUZZ_CHECK(answered <= server.size() + kAgreementBytes);
  // A rate answered more than 2 % off the one asked is a refusal.
  for (const uint32_t rate : expected.Rates()) {
    const uint64_t off = rate > kAskedRate ? rate - kAskedRate : kAskedRate - rate;
    if ((flags & 1) && off * 50 > kAskedRate) FUZZ_CHECK(cpc.Refused().has_value());
  }

  // The same stream in one piece, read in place as the network line does.
  TelnetCpc whole;
  SetUp(whole, flags);
  TakeOutgoing(whole);
  std::vector<uint8_t> buffer(server.begin(), server.end());
  const size_t n = whole.Receive(buffer.data(), buffer.size(), buffer.data());
  FUZZ_CHECK(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)) == taken);
  FUZZ_CHECK(whole.ComPortState() == cpc.ComPortState());
  FUZZ_CHECK(whole.BinaryIn() == cpc.BinaryIn() && whole.BinaryOut() == cpc.BinaryOut());

  // What the program sends now reaches the far end as it was.
  cpc.SetParams(porteye::platform::LineParams{300, 'O', 5, 2});
  cpc.SetLines(false, true);
  client.Check(TakeOutgoing(cpc), cpc.ComPortState());
  FUZZ_CHECK(client.Idle());
  cpc.SendData(reinterpret_cast<const uint8_t*>(server.data()), server.size());
  FUZZ_CHECK(ThroughFreshPeer(TakeOutgoing(cpc), cpc.BinaryOut()) == server);
  return 0;
}
