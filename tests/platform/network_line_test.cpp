#include "platform/host/network_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace porteye::platform::host {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kS = 1'000'000'000;

TEST(NetworkAddressTest, ParsesTheSchemeTheHostAndThePort) {
  struct Case {
    std::string text;
    bool com_port_control;
    std::string host;
    uint16_t port;
  };
  for (const Case& c : {Case{"tcp://127.0.0.1:7001", false, "127.0.0.1", 7001},
                        Case{"rfc2217://[::1]:2217", true, "::1", 2217},
                        Case{"rfc2217://lab-pi.local:1", true, "lab-pi.local", 1}}) {
    const std::optional<NetworkAddress> a = ParseNetworkAddress(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->com_port_control, c.com_port_control) << c.text;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
  for (const char* bad : {"udp://h:1", "tcp://h", "tcp://h:", "tcp://:1", "tcp://h:1:2",
                          "tcp://[::1:1", "tcp://[::1]", "tcp://h:01x", "rfc2217://a b:1"}) {
    EXPECT_FALSE(ParseNetworkAddress(bad)) << bad;
  }
}

// A server on 127.0.0.1 played by the test.
class Server {
 public:
  explicit Server(uint16_t port = 0) { Listen(port); }
  ~Server() {
    Drop();
    if (listener_ >= 0) ::close(listener_);
  }
  void Listen(uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  void Start() { ASSERT_EQ(::listen(listener_, 4), 0); }
  // Stops listening: connects are refused from then on.
  void StopListening() {
    ::close(listener_);
    listener_ = -1;
  }
  uint16_t port() const { return port_; }
  bool Accept() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    client_ = ::accept(listener_, nullptr, nullptr);
    return client_ >= 0;
  }
  void Drop() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }
  // Sends what the connection takes now of pending, and takes that off it.
  void SendSome(std::string& pending) {
    const ssize_t n = ::send(client_, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) pending.erase(0, static_cast<size_t>(n));
  }
  // Reads whatever has come, without waiting; how many bytes.
  size_t Drain() {
    size_t total = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      total += static_cast<size_t>(n);
    return total;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What the client has sent, read until want bytes came or a time-out.
  std::string Receive(size_t want) {
    std::string got;
    while (got.size() < want) {
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      char buffer[512];
      const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
};

std::string Url(const char* scheme, uint16_t port) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

NetworkLine LineTo(const std::string& url) { return NetworkLine(*ParseNetworkAddress(url), url); }

// Lets the line work at device time now_ns until a connect under way has
// come to an end: the calls the UART makes, with real time passing between.
void Step(NetworkLine& line, uint64_t now_ns) {
  uint8_t buffer[64];
  for (int i = 0; i < 20; ++i) {
    line.Service(now_ns);
    line.Read(buffer, sizeof buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Takes bytes until want came or nothing comes for a while.
std::string ReadSome(NetworkLine& line, size_t want) {
  std::string got;
  uint8_t buffer[512];
  for (int i = 0; i < 500 && got.size() < want; ++i) {
    const size_t n = line.Read(buffer, sizeof buffer);
    got.append(reinterpret_cast<const char*>(buffer), n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return got;
}

TEST(NetworkLineTest, ARawLineCarriesBytesAndShowsAReadyPeerWhileConnected) {
  Server server;
  server.Start();
  NetworkLine line = LineTo(Url("tcp", server.port()));
  EXPECT_EQ(line.Lines(), pc::ModemInputs{});
  line.Open();
  ASSERT_TRUE(server.Accept());
  Step(line, 1 * kS);
  ASSERT_TRUE(line.IsOpen());
  EXPECT_EQ(line.Lines(), (pc::ModemInputs{.cts = true, .dsr = true, .ri = false, .dcd = true}));
  EXPECT_FALSE(line.SetLines(true, true));
  EXPECT_TRUE(line.SetParams({2400, 'E', 7, 1}));  // the far port keeps its own

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  server.Send(all);
  EXPECT_EQ(ReadSome(line, all.size()), all);
  for (unsigned char c : all) ASSERT_EQ(line.Write(&c, 1), 1u);
  EXPECT_EQ(server.Receive(all.size()), all);
}

TEST(NetworkLineTest, ALostConnectionIsAnUnpluggedDeviceUntilItIsMadeAgain) {
  Server server;
  server.Start();
  NetworkLine line = LineTo(Url("tcp", server.port()));
  line.Open();
  ASSERT_TRUE(server.Accept());
  Step(line, 1 * kS);
  server.Drop();
  Step(line, 1 * kS);
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.Lines(), pc::ModemInputs{});
  const uint8_t byte = 'x';
  EXPECT_EQ(line.Write(&byte, 1), 1u);  // lost on the wire
  // Made again at the first try, half a second on.
  Step(line, 1 * kS + 499 * kMs);
  EXPECT_FALSE(line.IsOpen());
  Step(line, 1 * kS + 500 * kMs);
  ASSERT_TRUE(server.Accept());
  Step(line, 1 * kS + 500 * kMs);
  EXPECT_TRUE(line.IsOpen());
  server.Send("back");
  EXPECT_EQ(ReadSome(line, 4), "back");
  line.Close();
  EXPECT_EQ(line.Notes(),
            std::vector<std::string>{Url("tcp", server.port()) +
                                     ": the connection was lost 1 time and made again (last: the "
                                     "server closed the connection)"});
}

TEST(NetworkLineTest, ARefusedConnectionIsTriedLessOftenWhileItKeepsFailing) {
  Server server;  // bound, not listening: connects are refused
  NetworkLine line = LineTo(Url("tcp", server.port()));
  line.Open();
  // Tries after 0.5, 1, 2 and then every 3 seconds, and says when: the
  // machine wakes for the attempt instead of finding it at its next look.
  for (uint64_t t : {1 * kS, 1500 * kMs, 2500 * kMs, 4500 * kMs}) {
    Step(line, t);
    EXPECT_FALSE(line.IsOpen());
  }
  EXPECT_EQ(line.NextServiceNs(), 7500 * kMs);
  EXPECT_EQ(line.LastError(), "cannot connect: Connection refused");
  server.Start();
  Step(line, 7499 * kMs);
  EXPECT_FALSE(line.IsOpen());
  Step(line, 7500 * kMs);
  EXPECT_TRUE(line.IsOpen());
}

TEST(NetworkLineTest, AConnectionNeverMadeIsToldAfterTheRun) {
  Server server;  // bound, not listening: connects are refused
  const std::string url = Url("rfc2217", server.port());
  NetworkLine line = LineTo(url);
  EXPECT_TRUE(line.Notes().empty());  // a port never opened has nothing to tell
  line.Open();
  Step(line, 1 * kS);
  line.Close();
  EXPECT_EQ(line.Notes(), std::vector<std::string>{url + ": cannot connect: Connection refused"});
}

TEST(NetworkLineTest, ANameIsLookedUpAndEachOfItsAddressesTried) {
  Server server;
  server.Start();
  // localhost may give ::1 first, where nobody listens: 127.0.0.1 is tried next.
  const std::string url = "tcp://localhost:" + std::to_string(server.port());
  NetworkLine line = LineTo(url);
  line.Open();
  for (int i = 0; i < 100 && !line.IsOpen(); ++i) Step(line, 1 * kS);
  EXPECT_TRUE(line.IsOpen()) << line.LastError();
  ASSERT_TRUE(server.Accept());
}

TEST(NetworkLineTest, ComPortControlCarriesTheFormatTheModemStateAndTheData) {
  using namespace telnet;
  Server server;
  server.Start();
  NetworkLine line = LineTo(Url("rfc2217", server.port()));
  line.SetParams({9600, 'N', 8, 1});
  line.Open();
  ASSERT_TRUE(server.Accept());
  Step(line, 1 * kS);
  EXPECT_EQ(server.Receive(15).size(), 15u);   // the client's five requests
  EXPECT_EQ(line.Lines(), pc::ModemInputs{});  // not agreed yet: nothing known
  const std::string agree = {'\xff', '\xfd', ',', '\xff', '\xfd', '\0', '\xff', '\xfb', '\0'};
  const std::string modem = {'\xff', '\xfa', ',', 'k', '\x30', '\xff', '\xf0'};
  const std::string errors = {'\xff', '\xfa', ',', 'j', '\x08', '\xff', '\xf0'};
  server.Send(agree + modem + "a\xff\xff" + errors + "b");
  EXPECT_EQ(ReadSome(line, 3),
            "a\xff"
            "b");
  EXPECT_EQ(line.TakeLineErrors(), 0x08);
  EXPECT_EQ(line.Lines(), (pc::ModemInputs{.cts = true, .dsr = true, .ri = false, .dcd = false}));
  // Four commands for the controls and masks (FFh doubled), four for the format.
  const std::string commands = server.Receive(60);
  EXPECT_NE(commands.find(std::string{'\xff', '\xfa', ',', '\x01', '\0', '\0', '\x25', '\x80'}),
            std::string::npos);
  const uint8_t iac = 0xFF;
  EXPECT_EQ(line.Write(&iac, 1), 1u);
  EXPECT_EQ(server.Receive(2), "\xff\xff");
  EXPECT_TRUE(line.Notes().empty());
}

// A server that agrees to Com Port Control, then turns it off and on over
// and over and reads none of the answers, until the line stops reading
// from it; pending keeps what of the storm has not gone out yet. The most
// bytes the line held for the server meanwhile.
size_t StormUntilHeld(Server& server, NetworkLine& line, std::string& pending) {
  using namespace telnet;
  line.Open();
  EXPECT_TRUE(server.Accept());
  Step(line, 1 * kS);
  pending = {'\xff', '\xfd', ',', '\xff', '\xfd', '\0', '\xff', '\xfb', '\0'};
  std::string storm;
  for (int i = 0; i < 500; ++i) storm += {'\xff', '\xfe', ',', '\xff', '\xfd', ','};
  size_t most = 0;
  uint8_t buffer[NetworkLine::kOutgoingLimit];
  for (int i = 0; i < 100'000 && line.PollFd() >= 0; ++i) {
    if (pending.size() < storm.size()) pending += storm;
    server.SendSome(pending);
    EXPECT_EQ(line.Read(buffer, sizeof buffer), 0u);
    most = std::max(most, line.Waiting());
    if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(line.IsOpen());
  EXPECT_LT(line.PollFd(), 0) << "the line kept reading from a server that reads nothing";
  return most;
}

TEST(NetworkLineTest, AServerThatReadsNoAnswersIsNotReadUntilItDoes) {
  Server server;
  server.Start();
  const std::string url = Url("rfc2217", server.port());
  NetworkLine line = LineTo(url);
  std::string pending;
  // Held within the answers' limit and one read's answers.
  EXPECT_LE(StormUntilHeld(server, line, pending),
            NetworkLine::kAnswerLimit + NetworkLine::kOutgoingLimit);
  uint8_t buffer[64];
  EXPECT_EQ(line.Read(buffer, sizeof buffer), 0u);
  EXPECT_LT(line.PollFd(), 0);
  // The server reads again: the rest of the storm and the data after it
  // come, however long that takes while the server keeps reading.
  pending += "after the storm";
  std::string got;
  for (int i = 0; i < 20'000 && got.size() < 15; ++i) {
    server.SendSome(pending);
    server.Drain();
    const size_t n = line.Read(buffer, sizeof buffer);  // sends what the server made room for
    got.append(reinterpret_cast<const char*>(buffer), n);
    line.Service(1 * kS + static_cast<uint64_t>(i) * 10 * kMs);
    ASSERT_TRUE(line.IsOpen()) << "dropped while the server reads";
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, "after the storm");
  EXPECT_GE(line.PollFd(), 0);
  line.Close();
  // Held again while the rest of the storm came, perhaps.
  const std::vector<std::string> notes = line.Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind(url + ": the server did not read porteye's answers to its telnet "
                                 "requests; porteye stopped reading from it ",
                           0),
            0u)
      << notes[0];
}

TEST(NetworkLineTest, AServerThatReadsNothingForLongIsConnectedAgain) {
  Server server;
  server.Start();
  const std::string url = Url("rfc2217", server.port());
  NetworkLine line = LineTo(url);
  std::string pending;
  StormUntilHeld(server, line, pending);
  // The first look since the hold sees what the server read before it.
  line.Service(2 * kS);
  line.Service(2 * kS + NetworkLine::kHeldLimitNs - 1);
  EXPECT_TRUE(line.IsOpen());
  line.Service(2 * kS + NetworkLine::kHeldLimitNs);
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.Waiting(), 0u);
  server.Drop();
  // Tried again half a second after the first look that finds it down.
  Step(line, 8 * kS);
  Step(line, 8500 * kMs);
  ASSERT_TRUE(server.Accept());
  Step(line, 8500 * kMs);
  EXPECT_TRUE(line.IsOpen());
  EXPECT_GE(line.PollFd(), 0);
  line.Close();
  EXPECT_EQ(line.Notes(),
            (std::vector<std::string>{
                url + ": the connection was lost 1 time and made again (last: the server read "
                      "none of porteye's answers to its telnet requests for 5 s)",
                url + ": the server did not read porteye's answers to its telnet requests; "
                      "porteye stopped reading from it 1 time"}));
}

TEST(NetworkLineTest, AServerThatNeverAgreesGivesAPlainTelnetLine) {
  Server server;
  server.Start();
  const std::string url = Url("rfc2217", server.port());
  NetworkLine line = LineTo(url);
  line.Open();
  ASSERT_TRUE(server.Accept());
  Step(line, 1 * kS);
  EXPECT_EQ(line.Lines(), pc::ModemInputs{});
  Step(line, 2 * kS);
  EXPECT_EQ(line.Lines(), (pc::ModemInputs{.cts = true, .dsr = true, .ri = false, .dcd = true}));
  line.Close();
  ASSERT_EQ(line.Notes().size(), 1u);
  EXPECT_NE(line.Notes()[0].find("did not agree to Com Port Control"), std::string::npos);
}

}  // namespace
}  // namespace porteye::platform::host
