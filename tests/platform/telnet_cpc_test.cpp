#include "platform/host/telnet_cpc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace porteye::platform::host {
namespace {

using namespace telnet;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}
std::string Iac(int verb, int option) { return B({kIac, verb, option}); }
std::string Sb(int command, std::initializer_list<int> value) {
  return B({kIac, kSb, kComPort, command}) + B(value) + B({kIac, kSe});
}

// What ser2net's telnet accepter sends as a client connects.
const std::string kServerGreeting = Iac(kWill, kSuppressGoAhead) + Iac(kDo, kSuppressGoAhead) +
                                    Iac(kWill, kEcho) + Iac(kDont, kEcho) + Iac(kDo, kBinary) +
                                    Iac(kWill, kBinary) + Iac(kDo, kComPort);
// What the client sends once the server agrees to COM-PORT-OPTION.
const std::string kOnAgreement =
    Sb(kSetControl, {kControlNoFlowOut}) + Sb(kSetControl, {kControlNoFlowIn}) +
    Sb(kSetLineStateMask, {0x1E}) + Sb(kSetModemStateMask, {0xFF, 0xFF});  // FFh doubled

std::string Out(TelnetCpc& cpc) {
  std::string s(cpc.Outgoing().begin(), cpc.Outgoing().end());
  cpc.Outgoing().clear();
  return s;
}

// Feeds bytes in pieces cut at the given offsets; returns the data bytes.
std::string FeedSplit(TelnetCpc& cpc, const std::string& bytes, size_t cut) {
  std::string data;
  for (const auto& [from, to] : {std::pair{size_t{0}, cut}, std::pair{cut, bytes.size()}}) {
    std::vector<uint8_t> buffer(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(to));
    const size_t n = cpc.Receive(buffer.data(), buffer.size(), buffer.data());
    data.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return data;
}

// A test name from a case's description.
struct {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
} CaseName;

TEST(TelnetCpcTest, AFreshConnectionAsksForTheClientsOptions) {
  TelnetCpc cpc;
  cpc.Start();
  EXPECT_EQ(Out(cpc), Iac(kWill, kComPort) + Iac(kDo, kBinary) + Iac(kWill, kBinary) +
                          Iac(kDo, kSuppressGoAhead) + Iac(kWill, kSuppressGoAhead));
  EXPECT_EQ(cpc.ComPortState(), TelnetCpc::ComPort::kAsked);
}

struct Exchange {
  const char* name;
  std::string server;   // what the server sends after the client's requests
  std::string data;     // the data bytes taken from it
  std::string replies;  // what the client answers
  TelnetCpc::ComPort com_port;
  bool binary;  // BINARY on both ways at the end
};

void PrintTo(const Exchange& c, std::ostream* os) { *os << c.name; }

class TelnetExchange : public ::testing::TestWithParam<Exchange> {};

// Every exchange gives the same bytes however the server's bytes are cut
// into reads.
TEST_P(TelnetExchange, GivesTheDataAndTheAnswersAtEveryCut) {
  const Exchange& c = GetParam();
  for (size_t cut = 0; cut <= c.server.size(); ++cut) {
    TelnetCpc cpc;
    cpc.Start();
    Out(cpc);
    EXPECT_EQ(FeedSplit(cpc, c.server, cut), c.data) << c.name << " cut at " << cut;
    EXPECT_EQ(Out(cpc), c.replies) << c.name << " cut at " << cut;
    EXPECT_EQ(cpc.ComPortState(), c.com_port) << c.name << " cut at " << cut;
    EXPECT_EQ(cpc.BinaryIn() && cpc.BinaryOut(), c.binary) << c.name << " cut at " << cut;
  }
}

const std::string kAgreed = Iac(kDo, kComPort) + Iac(kDo, kBinary) + Iac(kWill, kBinary);

INSTANTIATE_TEST_SUITE_P(
    Exchanges, TelnetExchange,
    ::testing::Values(
        // The requests crossing the server's own: only ECHO is refused.
        Exchange{"ser2net's greeting", kServerGreeting, "", Iac(kDont, kEcho) + kOnAgreement,
                 TelnetCpc::ComPort::kAgreed, true},
        Exchange{"every other option refused",
                 Iac(kDo, 24) + Iac(kWill, 31) + Iac(kDo, kEcho) + Iac(kDont, 24) + Iac(kWont, 5),
                 "", Iac(kWont, 24) + Iac(kDont, 31) + Iac(kWont, kEcho),
                 TelnetCpc::ComPort::kAsked, false},
        Exchange{"COM-PORT-OPTION refused: a plain telnet line",
                 Iac(kDont, kComPort) + Iac(kWont, kBinary) + Iac(kDont, kBinary) + "ok", "ok", "",
                 TelnetCpc::ComPort::kRefused, false},
        Exchange{"an agreed option asked again gets no answer",
                 kAgreed + Iac(kDo, kBinary) + Iac(kDo, kComPort), "", kOnAgreement,
                 TelnetCpc::ComPort::kAgreed, true},
        Exchange{
            "a request refused and made again later is agreed to",
            Iac(kWont, kBinary) + Iac(kDont, kBinary) + Iac(kWill, kBinary) + Iac(kDo, kBinary), "",
            Iac(kDo, kBinary) + Iac(kWill, kBinary), TelnetCpc::ComPort::kAsked, true},
        Exchange{"requests to turn off what is off get no answer",
                 Iac(kDont, kComPort) + Iac(kDont, kComPort) + Iac(kWont, kBinary) +
                     Iac(kWont, kBinary) + Iac(kDont, 24) + Iac(kWont, 24),
                 "", "", TelnetCpc::ComPort::kRefused, false},
        Exchange{"COM-PORT-OPTION turned off and on again: the commands are not sent again",
                 kAgreed + Iac(kDont, kComPort) + Iac(kDo, kComPort) + Iac(kDont, kComPort) +
                     Iac(kDo, kComPort),
                 "",
                 kOnAgreement + Iac(kWont, kComPort) + Iac(kWill, kComPort) + Iac(kWont, kComPort) +
                     Iac(kWill, kComPort),
                 TelnetCpc::ComPort::kAgreed, true},
        Exchange{"the server turns BINARY off later",
                 kAgreed + Iac(kWont, kBinary) + Iac(kDont, kBinary), "",
                 kOnAgreement + Iac(kDont, kBinary) + Iac(kWont, kBinary),
                 TelnetCpc::ComPort::kAgreed, false},
        Exchange{"FFh doubled in data", kAgreed + B({'A', kIac, kIac, 'B', kIac, kIac}),
                 B({'A', 0xFF, 'B', 0xFF}), kOnAgreement, TelnetCpc::ComPort::kAgreed, true},
        Exchange{"one-byte commands vanish", B({'a', kIac, 241, 'b', kIac, kGoAhead, 'c'}), "abc",
                 "", TelnetCpc::ComPort::kAsked, false},
        Exchange{"other options' subnegotiations vanish",
                 B({'x', kIac, kSb, 24, 1, kIac, kIac, 2, kIac, kSe, 'y'}), "xy", "",
                 TelnetCpc::ComPort::kAsked, false},
        Exchange{"CR NUL is CR without BINARY", B({'\r', 0, 'a', '\r', '\n'}), "\ra\r\n", "",
                 TelnetCpc::ComPort::kAsked, false},
        Exchange{"CR NUL is two bytes with BINARY", kAgreed + B({'\r', 0}), B({'\r', 0}),
                 kOnAgreement, TelnetCpc::ComPort::kAgreed, true},
        Exchange{"notifications between data", kAgreed + "a" + Sb(107, {0xB1}) + "b", "ab",
                 kOnAgreement, TelnetCpc::ComPort::kAgreed, true}),
    CaseName);

// A server that repeats requests, each storm sent many times over: the
// answers are never more bytes than the requests, beyond the commands that
// follow the first agreement.
TEST(TelnetCpcTest, AStormOfRequestsGetsNoMoreAnswersThanItsOwnBytes) {
  const struct {
    const char* name;
    std::string storm;
  } storms[] = {
      {"COM-PORT-OPTION on and off", Iac(kDo, kComPort) + Iac(kDont, kComPort)},
      {"BINARY on and off both ways",
       Iac(kDo, kBinary) + Iac(kWill, kBinary) + Iac(kDont, kBinary) + Iac(kWont, kBinary)},
      {"options the client does not know", Iac(kDo, 24) + Iac(kWill, 31) + Iac(kDo, kEcho)},
      {"everything at once", kServerGreeting + Iac(kDont, kComPort) + Iac(kWont, kBinary) +
                                 Iac(kDont, kSuppressGoAhead) + Iac(kWill, 99)},
  };
  for (const auto& c : storms) {
    TelnetCpc cpc;
    cpc.SetParams({9600, 'N', 8, 1});
    cpc.SetLines(true, true);
    cpc.Start();
    Out(cpc);
    std::string server;
    for (int i = 0; i < 1000; ++i) server += c.storm;
    FeedSplit(cpc, server, server.size() / 2);
    // The controls, the masks, the format and the lines, once.
    const size_t commands = kOnAgreement.size() + 4 * 7 + 4 + 2 * 7;
    EXPECT_LE(cpc.Outgoing().size(), server.size() + commands) << c.name;
  }
}

TEST(TelnetCpcTest, AnAgreementGivenAgainSendsWhatChangedWhileItWasOff) {
  TelnetCpc cpc;
  cpc.Start();
  cpc.SetParams({9600, 'N', 8, 1});
  cpc.SetLines(true, true);
  FeedSplit(cpc, kAgreed, 0);
  Out(cpc);
  FeedSplit(cpc, Iac(kDont, kComPort), 0);
  EXPECT_EQ(Out(cpc), Iac(kWont, kComPort));
  cpc.SetParams({2400, 'N', 8, 1});
  cpc.SetLines(true, true);  // as it was
  cpc.SetBreak(true);
  EXPECT_EQ(Out(cpc), "");
  FeedSplit(cpc, Iac(kDo, kComPort), 0);
  EXPECT_EQ(Out(cpc), Iac(kWill, kComPort) + Sb(kSetBaudRate, {0, 0, 0x09, 0x60}) +
                          Sb(kSetDataSize, {8}) + Sb(kSetParity, {1}) + Sb(kSetStopSize, {1}) +
                          Sb(kSetControl, {kControlBreakOn}));
  // The break taken off while the option is off again is sent on the next agreement.
  FeedSplit(cpc, Iac(kDont, kComPort), 0);
  cpc.SetBreak(false);
  Out(cpc);
  FeedSplit(cpc, Iac(kDo, kComPort), 0);
  EXPECT_EQ(Out(cpc), Iac(kWill, kComPort) + Sb(kSetControl, {kControlBreakOff}));
}

TEST(TelnetCpcTest, NotificationsGiveTheModemStateAndTheLineErrors) {
  // The value FFh comes doubled inside the subnegotiation.
  const std::string server = kAgreed + Sb(107, {0xFF, 0xFF}) + Sb(106, {0x1F}) + Sb(106, {0x60});
  for (size_t cut = 0; cut <= server.size(); ++cut) {
    TelnetCpc c;
    c.Start();
    FeedSplit(c, server, cut);
    EXPECT_TRUE(c.ModemStateTold());
    EXPECT_EQ(c.ModemState(), 0xFF) << "cut at " << cut;
    // Data ready and the transmitter bits are no line errors.
    EXPECT_EQ(c.TakeLineErrors(), 0x1E) << "cut at " << cut;
    EXPECT_EQ(c.TakeLineErrors(), 0);
  }
}

TEST(TelnetCpcTest, DataForTheServerHasFFhDoubledAndCrNulUntilBinary) {
  TelnetCpc cpc;
  cpc.Start();
  Out(cpc);
  uint8_t all[256];
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    all[i] = static_cast<uint8_t>(i);
    expected.push_back(static_cast<char>(i));
    if (i == 0xFF) expected.push_back('\xff');
  }
  const uint8_t cr = '\r';
  cpc.SendData(&cr, 1);
  EXPECT_EQ(Out(cpc), B({'\r', 0}));
  FeedSplit(cpc, kAgreed, 0);
  Out(cpc);
  cpc.SendData(all, sizeof all);
  EXPECT_EQ(Out(cpc), expected);
}

TEST(TelnetCpcTest, FormatAndLinesAreHeldUntilTheServerAgrees) {
  TelnetCpc cpc;
  cpc.Start();
  Out(cpc);
  cpc.SetParams({9600, 'N', 8, 1});
  cpc.SetLines(true, false);
  EXPECT_EQ(Out(cpc), "");
  FeedSplit(cpc, Iac(kDo, kComPort), 0);
  EXPECT_EQ(Out(cpc), kOnAgreement + Sb(kSetBaudRate, {0, 0, 0x25, 0x80}) + Sb(kSetDataSize, {8}) +
                          Sb(kSetParity, {1}) + Sb(kSetStopSize, {1}) +
                          Sb(kSetControl, {kControlDtrOn}) + Sb(kSetControl, {kControlRtsOff}));
}

struct FormatCase {
  const char* name;
  LineParams params;
  std::string commands;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class TelnetFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TelnetFormat, BecomesTheFourCommands) {
  TelnetCpc cpc;
  cpc.Start();
  FeedSplit(cpc, kAgreed, 0);
  Out(cpc);
  cpc.SetParams(GetParam().params);
  EXPECT_EQ(Out(cpc), GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TelnetFormat,
    ::testing::Values(FormatCase{"115200 7E2",
                                 {115200, 'E', 7, 2},
                                 Sb(kSetBaudRate, {0, 1, 0xC2, 0}) + Sb(kSetDataSize, {7}) +
                                     Sb(kSetParity, {3}) + Sb(kSetStopSize, {2})},
                      FormatCase{"300 5O1.5",
                                 {300, 'O', 5, 2},
                                 Sb(kSetBaudRate, {0, 0, 1, 0x2C}) + Sb(kSetDataSize, {5}) +
                                     Sb(kSetParity, {2}) + Sb(kSetStopSize, {3})},
                      FormatCase{"1200 6M1",
                                 {1200, 'M', 6, 1},
                                 Sb(kSetBaudRate, {0, 0, 4, 0xB0}) + Sb(kSetDataSize, {6}) +
                                     Sb(kSetParity, {4}) + Sb(kSetStopSize, {1})},
                      // 65280 baud has an FFh byte: doubled inside the subnegotiation.
                      FormatCase{"65280 8S1",
                                 {65280, 'S', 8, 1},
                                 Sb(kSetBaudRate, {0, 0, 0xFF, 0xFF, 0}) + Sb(kSetDataSize, {8}) +
                                     Sb(kSetParity, {5}) + Sb(kSetStopSize, {1})}),
    CaseName);

TEST(TelnetCpcTest, LinesBecomeSetControlCommands) {
  TelnetCpc cpc;
  cpc.Start();
  FeedSplit(cpc, kAgreed, 0);
  Out(cpc);
  cpc.SetLines(false, true);
  EXPECT_EQ(Out(cpc), Sb(kSetControl, {kControlDtrOff}) + Sb(kSetControl, {kControlRtsOn}));
}

TEST(TelnetCpcTest, BreakBecomesSetControlAndABreakStillOnIsSentOnAgreement) {
  TelnetCpc cpc;
  cpc.Start();
  FeedSplit(cpc, kAgreed, 0);
  Out(cpc);
  cpc.SetBreak(true);
  EXPECT_EQ(Out(cpc), Sb(kSetControl, {kControlBreakOn}));
  cpc.SetBreak(false);
  EXPECT_EQ(Out(cpc), Sb(kSetControl, {kControlBreakOff}));
  // Before the server agrees nothing goes out; a break still on then does.
  cpc.Start();
  Out(cpc);
  cpc.SetBreak(true);
  EXPECT_EQ(Out(cpc), "");
  FeedSplit(cpc, Iac(kDo, kComPort), 0);
  EXPECT_EQ(Out(cpc), kOnAgreement + Sb(kSetControl, {kControlBreakOn}));
}

struct AnswerCase {
  const char* name;
  std::string answers;
  bool refused;
  LineParams answered;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class TelnetAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TelnetAnswers, AreCheckedAgainstTheFormatAsked) {
  const AnswerCase& c = GetParam();
  TelnetCpc cpc;
  cpc.Start();
  FeedSplit(cpc, kAgreed, 0);
  cpc.SetParams({115200, 'E', 7, 1});
  FeedSplit(cpc, c.answers, c.answers.size() / 2);
  ASSERT_EQ(cpc.Refused().has_value(), c.refused) << c.name;
  if (!c.refused) return;
  EXPECT_EQ(cpc.Refused()->asked, (LineParams{115200, 'E', 7, 1})) << c.name;
  EXPECT_EQ(cpc.Refused()->answered, c.answered) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TelnetAnswers,
    ::testing::Values(
        AnswerCase{"all taken",
                   Sb(101, {0, 1, 0xC2, 0}) + Sb(102, {7}) + Sb(103, {3}) + Sb(104, {1}),
                   false,
                   {}},
        AnswerCase{"a rate rounded a little", Sb(101, {0, 1, 0xC1, 0}), false, {}},
        AnswerCase{"2 % above", Sb(101, {0, 1, 0xCB, 0}), false, {}},
        AnswerCase{"just over 2 % above", Sb(101, {0, 1, 0xCB, 1}), true, {117505, 'E', 7, 1}},
        AnswerCase{"2 % below", Sb(101, {0, 1, 0xB9, 0}), false, {}},
        // 85,899,346 baud above: fifty times the difference passes 32 bits.
        AnswerCase{"far above the rate asked",
                   Sb(101, {5, 0x20, 0x7A, 0x52}),
                   true,
                   {86014546, 'E', 7, 1}},
        AnswerCase{"the rate refused", Sb(101, {0, 0, 0x25, 0x80}), true, {9600, 'E', 7, 1}},
        AnswerCase{
            "data size and parity refused", Sb(102, {8}) + Sb(103, {1}), true, {115200, 'N', 8, 1}},
        AnswerCase{"the answers to controls and masks say nothing",
                   Sb(105, {1}) + Sb(110, {0x1E}) + Sb(111, {0xFF}),
                   false,
                   {}}),
    CaseName);

TEST(TelnetCpcTest, TheServerCanHoldTheClientsData) {
  TelnetCpc cpc;
  cpc.Start();
  FeedSplit(cpc, kAgreed + Sb(108, {}), 0);
  EXPECT_TRUE(cpc.Suspended());
  FeedSplit(cpc, Sb(109, {}), 0);
  EXPECT_FALSE(cpc.Suspended());
}

TEST(TelnetCpcTest, ANewConnectionStartsTheNegotiationAgainAndResendsTheFormat) {
  TelnetCpc cpc;
  cpc.Start();
  FeedSplit(cpc, kAgreed + Sb(107, {0x30}), 0);
  cpc.SetParams({9600, 'N', 8, 1});
  cpc.Start();
  EXPECT_EQ(cpc.ComPortState(), TelnetCpc::ComPort::kAsked);
  EXPECT_FALSE(cpc.ModemStateTold());
  Out(cpc);
  FeedSplit(cpc, Iac(kDo, kComPort), 0);
  EXPECT_EQ(Out(cpc), kOnAgreement + Sb(kSetBaudRate, {0, 0, 0x25, 0x80}) + Sb(kSetDataSize, {8}) +
                          Sb(kSetParity, {1}) + Sb(kSetStopSize, {1}));
}

}  // namespace
}  // namespace porteye::platform::host
