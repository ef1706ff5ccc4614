// A serial port on another machine, reached over TCP: raw bytes both ways
// (tcp://HOST:PORT) or telnet with Com Port Control (rfc2217://HOST:PORT),
// whose server sets the far port to the UART's format and lines.
//
// The connection is made when the UART opens the line, without waiting: a
// name is looked up on a thread of its own and the connect does not block.
// While there is no connection (refused, lost, not made yet) the line is an
// unplugged device: no data, every input low; it is tried again after half
// a second, then less often while it keeps failing.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/serial_device.h"
#include "platform/host/telnet_cpc.h"
#include "platform/pc/line_backend.h"
#include "platform/timing.h"

namespace porteye::platform::host {

struct NetworkAddress {
  bool com_port_control = false;  // rfc2217:// rather than tcp://
  std::string host;               // a name or an address (an IPv6 one without brackets)
  uint16_t port = 0;
};

// Whether the text names a port on the network (tcp:// or rfc2217://).
bool IsNetworkAddress(const std::string& text);
// tcp://HOST:PORT or rfc2217://HOST:PORT, HOST a name, an IPv4 address or
// an IPv6 address in brackets; nullopt when malformed.
std::optional<NetworkAddress> ParseNetworkAddress(const std::string& text);

class NetworkLine : public pc::LineBackend {
 public:
  NetworkLine(NetworkAddress address, std::string text);
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return state_ == State::kConnected; }
  size_t Read(uint8_t* buffer, size_t capacity) override;
  size_t Write(const uint8_t* data, size_t size) override;
  bool SetParams(const LineParams& params) override;
  bool SetLines(bool dtr, bool rts) override;
  bool SetBreak(bool on) override;
  pc::ModemInputs Lines() override;
  uint8_t TakeLineErrors() override { return cpc_.TakeLineErrors(); }
  // None while reading is held (below): the bytes waiting would wake the
  // machine over and over; the UART looks from time to time instead.
  uint64_t NextServiceNs() const override;
  int PollFd() const override { return state_ == State::kConnected && !held_ ? fd_ : -1; }
  void Service(uint64_t now_ns) override;
  std::string Describe() const override { return text_; }
  std::string LastError() const override { return failure_; }

  // What to tell after the run: a connection not made or lost, a server
  // that did not agree to Com Port Control.
  std::vector<std::string> Notes() const override;
  // The latest format the server did not take.
  std::optional<RefusedFormat> Refused() const override;
  // How many bytes wait to go out to the server.
  size_t Waiting() const {
    return address_.com_port_control ? cpc_.Outgoing().size() : raw_out_.size();
  }

  static constexpr uint64_t kFirstRetryNs = kNetworkFirstRetryNs;
  static constexpr uint64_t kLongestRetryNs = kNetworkLongestRetryNs;
  static constexpr uint64_t kConnectTimeoutNs = kNetworkConnectTimeoutNs;
  // A server that has not agreed to Com Port Control by then is taken for
  // a plain telnet line.
  static constexpr uint64_t kAgreementWaitNs = kNetworkAgreementWaitNs;
  // Bytes held for the server before the line takes no more.
  static constexpr size_t kOutgoingLimit = 4096;
  // Telnet answers to the server's requests go behind the data; a server
  // that sends requests and reads none of the answers fills the queue to
  // this, and the line stops reading from it until it has read the queue
  // down to kOutgoingLimit. Each byte read adds at most a byte of answers
  // (beside the commands an agreement sends), so the queue never holds
  // much more than this and one read's answers.
  static constexpr size_t kAnswerLimit = 2 * kOutgoingLimit;
  // A server that reads nothing for this long while the line holds off
  // reading from it has the connection dropped and made again.
  static constexpr uint64_t kHeldLimitNs = kNetworkHeldLimitNs;

 private:
  enum class State { kClosed, kResolving, kConnecting, kConnected, kWaiting };
  struct Endpoint {
    sockaddr_storage address;
    socklen_t size;
  };
  struct Resolution;

  void BeginAttempt();
  void TakeResolution();
  void ConnectNext();
  void CheckConnect();
  void Connected();
  void Fail(const std::string& reason);
  void Lose(const std::string& reason);
  void CloseSocket();
  void Flush();
  bool HoldReading();
  ByteQueue& Outgoing() { return address_.com_port_control ? cpc_.Outgoing() : raw_out_; }
  bool PlainLine() const;

  NetworkAddress address_;
  std::string text_;
  State state_ = State::kClosed;
  int fd_ = -1;
  TelnetCpc cpc_;
  ByteQueue raw_out_;

  std::shared_ptr<Resolution> resolution_;
  std::vector<Endpoint> endpoints_;
  size_t endpoint_ = 0;
  std::string endpoint_error_;  // why the last address tried failed

  uint64_t connect_started_ns_ = 0;  // 0: not seen by Service yet
  uint64_t connected_ns_ = 0;        // likewise, for the wait for Com Port Control
  uint64_t next_attempt_ns_ = 0;     // 0: to be set by the next Service
  uint64_t retry_ns_ = kFirstRetryNs;

  bool opened_ = false;
  bool ever_connected_ = false;
  bool plain_telnet_ = false;  // connected, and the server never agreed
  unsigned losses_ = 0;
  bool held_ = false;     // reading stopped: the server does not read the answers
  uint64_t held_ns_ = 0;  // when the server was last seen to read while held
  bool sent_ = false;     // bytes went out since Service last looked
  unsigned holds_ = 0;
  std::string failure_;  // the last failure, until a connection is made
  std::string loss_;     // why the connection was last lost
};

}  // namespace porteye::platform::host
