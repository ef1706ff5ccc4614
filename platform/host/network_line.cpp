#include "platform/host/network_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/uart_registers.h"

namespace porteye::platform::host {

namespace {

constexpr const char* kRawScheme = "tcp://";
constexpr const char* kComPortScheme = "rfc2217://";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<uint16_t> ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::string Plural(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

bool IsNetworkAddress(const std::string& text) {
  return StartsWith(text, kRawScheme) || StartsWith(text, kComPortScheme);
}

std::optional<NetworkAddress> ParseNetworkAddress(const std::string& text) {
  NetworkAddress address;
  std::string rest;
  if (StartsWith(text, kRawScheme)) {
    rest = text.substr(std::strlen(kRawScheme));
  } else if (StartsWith(text, kComPortScheme)) {
    address.com_port_control = true;
    rest = text.substr(std::strlen(kComPortScheme));
  } else {
    return std::nullopt;
  }
  size_t port_colon;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return std::nullopt;
    address.host = rest.substr(1, close - 1);
    if (address.host.find(':') == std::string::npos) return std::nullopt;
    port_colon = close + 1;
  } else {
    port_colon = rest.find(':');
    if (port_colon == std::string::npos || rest.find(':', port_colon + 1) != std::string::npos)
      return std::nullopt;
    address.host = rest.substr(0, port_colon);
  }
  if (address.host.empty() || address.host.find_first_of("/[] ") != std::string::npos)
    return std::nullopt;
  const std::optional<uint16_t> port = ParsePort(rest.substr(port_colon + 1));
  if (!port) return std::nullopt;
  address.port = *port;
  return address;
}

// A look-up of the server's name, made on a thread of its own so that a
// slow name server never holds up the screen.
struct NetworkLine::Resolution {
  std::mutex mutex;
  bool done = false;
  std::vector<Endpoint> endpoints;
  std::string error;

  void Run(const std::string& host, uint16_t port, int flags) {
    struct addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    struct addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    std::lock_guard lock(mutex);
    if (result != 0) {
      error = "cannot find " + host + ": " + ::gai_strerror(result);
    } else {
      for (const struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
        Endpoint e{};
        e.size = std::min<socklen_t>(a->ai_addrlen, sizeof e.address);
        std::memcpy(&e.address, a->ai_addr, e.size);
        endpoints.push_back(e);
      }
      ::freeaddrinfo(found);
    }
    done = true;
  }
};

NetworkLine::NetworkLine(NetworkAddress address, std::string text)
    : address_(std::move(address)), text_(std::move(text)) {}

NetworkLine::~NetworkLine() { CloseSocket(); }

bool NetworkLine::Open() {
  opened_ = true;
  retry_ns_ = kFirstRetryNs;
  BeginAttempt();
  return true;  // the connection is on its way
}

void NetworkLine::Close() {
  CloseSocket();
  state_ = State::kClosed;
}

void NetworkLine::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  Outgoing().clear();
  held_ = false;
}

void NetworkLine::BeginAttempt() {
  if (!endpoints_.empty()) {
    endpoint_ = 0;
    ConnectNext();
    return;
  }
  // An address is taken at once; a name is looked up on its own thread.
  auto resolution = std::make_shared<Resolution>();
  resolution->Run(address_.host, address_.port, AI_NUMERICHOST);
  if (resolution->endpoints.empty()) {
    resolution = std::make_shared<Resolution>();
    try {
      std::thread([resolution, host = address_.host, port = address_.port] {
        resolution->Run(host, port, 0);
      }).detach();
    } catch (const std::system_error& e) {
      Fail(std::string("cannot look up ") + address_.host + ": " + e.what());
      return;
    }
  }
  resolution_ = std::move(resolution);
  state_ = State::kResolving;
  TakeResolution();
}

void NetworkLine::TakeResolution() {
  std::lock_guard lock(resolution_->mutex);
  if (!resolution_->done) return;
  endpoints_ = std::move(resolution_->endpoints);
  const std::string error = resolution_->error;
  resolution_.reset();
  if (endpoints_.empty()) {
    Fail(error);
    return;
  }
  endpoint_ = 0;
  ConnectNext();
}

void NetworkLine::ConnectNext() {
  for (; endpoint_ < endpoints_.size(); ++endpoint_) {
    const Endpoint& e = endpoints_[endpoint_];
    fd_ = ::socket(e.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      endpoint_error_ = std::strerror(errno);
      continue;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&e.address), e.size) == 0) {
      Connected();
      return;
    }
    if (errno == EINPROGRESS) {
      state_ = State::kConnecting;
      connect_started_ns_ = 0;
      return;
    }
    endpoint_error_ = std::strerror(errno);
    CloseSocket();
  }
  Fail("cannot connect: " + endpoint_error_);
}

void NetworkLine::CheckConnect() {
  struct pollfd p {
    fd_, POLLOUT, 0
  };
  if (::poll(&p, 1, 0) <= 0) return;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error == 0) {
    Connected();
    return;
  }
  endpoint_error_ = std::strerror(error);
  CloseSocket();
  ++endpoint_;
  ConnectNext();
}

void NetworkLine::Connected() {
  state_ = State::kConnected;
  const int on = 1;
  // Each byte goes out as the UART sends it, as on a wire.
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ever_connected_ = true;
  failure_.clear();
  retry_ns_ = kFirstRetryNs;
  connected_ns_ = 0;
  plain_telnet_ = false;
  if (address_.com_port_control) cpc_.Start();
  Flush();
}

void NetworkLine::Fail(const std::string& reason) {
  CloseSocket();
  failure_ = reason;
  state_ = State::kWaiting;
  next_attempt_ns_ = 0;
}

void NetworkLine::Lose(const std::string& reason) {
  ++losses_;
  loss_ = reason;
  retry_ns_ = kFirstRetryNs;
  Fail(reason);
}

uint64_t NetworkLine::NextServiceNs() const {
  // A port that is down is tried again at its time; an attempt under way
  // is given up at its time-out (0: the next look starts the clock).
  if (state_ == State::kWaiting) return next_attempt_ns_;
  if (state_ == State::kConnecting) {
    return connect_started_ns_ == 0 ? 0 : connect_started_ns_ + kConnectTimeoutNs;
  }
  return std::numeric_limits<uint64_t>::max();
}

void NetworkLine::Service(uint64_t now_ns) {
  switch (state_) {
    case State::kClosed:
      return;
    case State::kResolving:
      TakeResolution();
      return;
    case State::kConnecting:
      if (connect_started_ns_ == 0) connect_started_ns_ = now_ns;
      CheckConnect();
      if (state_ == State::kConnecting && now_ns - connect_started_ns_ >= kConnectTimeoutNs) {
        endpoint_error_ = std::strerror(ETIMEDOUT);
        CloseSocket();
        ++endpoint_;
        ConnectNext();
      }
      return;
    case State::kConnected:
      Flush();
      if (sent_ || !held_) {
        sent_ = false;
        held_ns_ = now_ns;
      } else if (now_ns - held_ns_ >= kHeldLimitNs) {
        Lose("the server read none of porteye's answers to its telnet requests for " +
             std::to_string(kHeldLimitNs / 1'000'000'000) + " s");
        return;
      }
      if (!address_.com_port_control || cpc_.ComPortState() != TelnetCpc::ComPort::kAsked) return;
      if (connected_ns_ == 0) connected_ns_ = now_ns;
      if (now_ns - connected_ns_ >= kAgreementWaitNs) plain_telnet_ = true;
      return;
    case State::kWaiting:
      if (next_attempt_ns_ == 0) {
        next_attempt_ns_ = now_ns + retry_ns_;
        retry_ns_ = std::min(retry_ns_ * 2, kLongestRetryNs);
      } else if (now_ns >= next_attempt_ns_) {
        BeginAttempt();
      }
      return;
  }
}

size_t NetworkLine::Read(uint8_t* buffer, size_t capacity) {
  if (state_ == State::kConnecting) CheckConnect();
  if (state_ == State::kResolving) TakeResolution();
  if (state_ != State::kConnected || capacity == 0 || HoldReading()) return 0;
  const ssize_t n = ::recv(fd_, buffer, capacity, 0);
  if (n > 0) {
    // Acknowledgements are held back (the kernel turns quick ones on again
    // now and then): a server that sends as its tty gives, waiting for each
    // acknowledgement before the next small piece, then sends what piled up
    // meanwhile in one segment rather than a segment, a receive and an
    // acknowledgement per piece. A byte after a quiet line still comes at
    // once; a stream comes in pieces of up to the delay, about a frame.
    const int off = 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off);
    if (!address_.com_port_control) return static_cast<size_t>(n);
    const size_t data = cpc_.Receive(buffer, static_cast<size_t>(n), buffer);
    if (!cpc_.Outgoing().empty()) Flush();  // answers to the server's requests
    return data;
  }
  if (n == 0) {
    Lose("the server closed the connection");
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    Lose(std::strerror(errno));
  }
  return 0;
}

bool NetworkLine::HoldReading() {
  // Only telnet answers what it reads; a raw line's queue is data alone.
  if (!address_.com_port_control) return false;
  const size_t limit = held_ ? kOutgoingLimit : kAnswerLimit - 1;
  if (Outgoing().size() > limit) Flush();
  if (state_ != State::kConnected) return true;
  const bool hold = Outgoing().size() > limit;
  if (hold && !held_) ++holds_;
  held_ = hold;
  return hold;
}

void NetworkLine::Flush() {
  ByteQueue& out = Outgoing();
  if (fd_ < 0 || out.empty()) return;
  const ssize_t n = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) {
    out.Consume(static_cast<size_t>(n));
    sent_ = true;
  } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    Lose(std::strerror(errno));
  }
}

size_t NetworkLine::Write(const uint8_t* data, size_t size) {
  // Without a connection the bytes are lost on the wire.
  if (state_ != State::kConnected || size == 0) return size;
  if (Outgoing().size() >= kOutgoingLimit) Flush();
  if (state_ != State::kConnected) return size;
  // The server (or the network) is not taking more: the UART keeps the byte.
  if (Outgoing().size() >= kOutgoingLimit || cpc_.Suspended()) return 0;
  if (address_.com_port_control) {
    cpc_.SendData(data, size);
  } else {
    raw_out_.Append(data, size);
  }
  Flush();
  return size;
}

bool NetworkLine::SetParams(const LineParams& params) {
  // A raw line has no format of its own: the far port keeps what it has.
  if (!address_.com_port_control) return true;
  cpc_.SetParams(params);
  if (state_ == State::kConnected) Flush();
  return true;
}

bool NetworkLine::SetLines(bool dtr, bool rts) {
  if (!address_.com_port_control) return false;
  cpc_.SetLines(dtr, rts);
  if (state_ == State::kConnected) Flush();
  return true;
}

bool NetworkLine::SetBreak(bool on) {
  if (!address_.com_port_control) return false;
  cpc_.SetBreak(on);
  if (state_ == State::kConnected) Flush();
  return true;
}

bool NetworkLine::PlainLine() const {
  if (!address_.com_port_control) return true;
  const TelnetCpc::ComPort state = cpc_.ComPortState();
  return state == TelnetCpc::ComPort::kRefused ||
         (plain_telnet_ && state == TelnetCpc::ComPort::kAsked);
}

pc::ModemInputs NetworkLine::Lines() {
  pc::ModemInputs in;
  if (state_ != State::kConnected) return in;  // unplugged: every input low
  if (PlainLine()) {
    // A line without modem lines stands for a peer that is always ready.
    in.cts = in.dsr = in.dcd = true;
    return in;
  }
  // The server's modem state, whose bits are the MSR's; low until it has
  // told it.
  const uint8_t msr = cpc_.ModemState();
  in.cts = (msr & kMsrCts) != 0;
  in.dsr = (msr & kMsrDsr) != 0;
  in.ri = (msr & kMsrRi) != 0;
  in.dcd = (msr & kMsrDcd) != 0;
  return in;
}

std::vector<std::string> NetworkLine::Notes() const {
  std::vector<std::string> notes;
  if (!opened_) return notes;
  if (!failure_.empty()) {
    // One that was never made says why in one short line: "cannot connect: ...".
    notes.push_back(text_ + ": " + (ever_connected_ ? "lost and not made again: " : "") + failure_);
  } else if (losses_ > 0) {
    notes.push_back(text_ + ": the connection was lost " + Plural(losses_, " time", " times") +
                    " and made again (last: " + loss_ + ")");
  }
  if (holds_ > 0) {
    notes.push_back(text_ + ": the server did not read porteye's answers to its telnet requests; " +
                    "porteye stopped reading from it " + Plural(holds_, " time", " times"));
  }
  if (address_.com_port_control && ever_connected_ && PlainLine()) {
    notes.push_back(text_ +
                    ": the server did not agree to Com Port Control: a plain telnet line (the "
                    "line format, DTR and RTS did not reach the far port)");
  }
  return notes;
}

std::optional<RefusedFormat> NetworkLine::Refused() const {
  if (!cpc_.Refused()) return std::nullopt;
  return RefusedFormat{cpc_.Refused()->asked, cpc_.Refused()->answered};
}

}  // namespace porteye::platform::host
