// The driver's state, the current port, the receive ring's reading side and
// the driver's tick clock.
#include "serial/com_driver.h"

#include <algorithm>

#include "platform/machine.h"
#include "serial/uart_bits.h"

namespace porteye {

using namespace uart_bits;

ComDriver SerialDriver;

namespace {

// The record table and the interrupt entries point at this driver's own
// records; set them up before the first use.
struct DriverSetUp {
  DriverSetUp() { ResetComDriverState(); }
};
const DriverSetUp driver_set_up;

// Makes destination the j bytes from tail on and hands them back to the
// receive service.
void TakePiece(ComPort& port, int16_t j, std::string& destination) {
  const uint8_t* bytes = platform::Pc().memory->BlockBytes(port.buffer);
  // The main loop reads one byte at a time: the one-byte result of the last
  // read just takes the new byte.
  if (j == 1 && destination.size() == 1) {
    destination[0] = static_cast<char>(bytes[port.tail]);
  } else {
    destination.assign(reinterpret_cast<const char*>(bytes + port.tail), static_cast<size_t>(j));
  }
  const int32_t new_tail = int32_t{port.tail} + j;
  port.tail = new_tail >= port.size ? int16_t{0} : static_cast<int16_t>(new_tail);
  Hw().DisableInterrupts();
  port.count = static_cast<int16_t>(port.count - j);
  port.taken += static_cast<uint64_t>(j);
  // The stamps of bytes that have all been taken go; the newest stays for
  // the bytes still to come.
  const uint64_t last = port.taken - 1;
  while (port.stamp_count > 1) {
    const ArrivalStamp& next = port.stamps[(port.stamp_first + 1u) % kArrivalStamps];
    if (next.first_byte > last) break;
    port.stamp_first = static_cast<uint8_t>((port.stamp_first + 1u) % kArrivalStamps);
    --port.stamp_count;
  }
  if (port.stamp_count != 0) port.last_read_ms = port.stamps[port.stamp_first].ms;
  Hw().EnableInterrupts();
}

}  // namespace

void ComInstallEntries(ComDriver& driver);  // receive_service.cpp

void ResetComDriverState() {
  SerialDriver = ComDriver{};
  for (size_t k = 0; k < SerialDriver.records.size(); ++k) {
    SerialDriver.records[k] = &SerialDriver.ports[k];
  }
  ComInstallEntries(SerialDriver);
}

ComPort& ComCurrent(bool& is_open) {
  ComPort& port = ComCurrentRecord();
  SerialDriver.ComError = 0;
  is_open = port.open_flag != 0;
  if (!is_open) SerialDriver.ComError = kComNotOpen;
  return port;
}

void ComSelect(int16_t port_number) {
  if (port_number >= 1 && port_number <= SerialDriver.port_count) {
    SerialDriver.current_port = port_number;
  } else {
    SerialDriver.ComError = kComBadArgument;
  }
}

int16_t ComWaiting() {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  return is_open ? port.count : int16_t{0};
}

int16_t ComOverflow() {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  return is_open ? port.overflow_flag : int16_t{0};
}

uint32_t ComArrivalMs() {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  return port.last_read_ms;
}

int16_t ComWaitingSameArrival() {
  bool is_open = false;
  const ComPort& port = ComCurrent(is_open);
  if (!is_open) return 0;
  // The count before the stamps: every byte it counts has its stamp stored
  // already, and the receive service only adds stamps after the newest.
  const int16_t waiting = port.count;
  // The oldest waiting byte belongs to the last stamp that begins at or
  // before it; the next stamp begins the bytes of another time.
  for (uint8_t k = 1; k < port.stamp_count; ++k) {
    const ArrivalStamp& next = port.stamps[(port.stamp_first + k) % kArrivalStamps];
    if (next.first_byte > port.taken) {
      return static_cast<int16_t>(
          std::min<uint64_t>(next.first_byte - port.taken, static_cast<uint64_t>(waiting)));
    }
  }
  return waiting;
}

const std::string& ComRead(int16_t count) {
  std::string& result = SerialDriver.read_result;
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) {
    result.clear();
    return result;
  }
  if (port.count == 0) {
    result.clear();
    SerialDriver.ComError = kComRingEmpty;
  } else if (count <= 0) {
    result.clear();
  } else {
    const int16_t k = std::min(count, port.count);
    if (int32_t{port.tail} + k <= port.size) {
      TakePiece(port, k, result);
    } else {
      std::string& scratch = SerialDriver.read_scratch;
      const int16_t first = static_cast<int16_t>(port.size - port.tail);
      TakePiece(port, first, scratch);
      TakePiece(port, static_cast<int16_t>(k - first), result);
      result.insert(0, scratch);
    }
  }
  ComResume(port);
  return result;
}

void ComFlush() {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  Hw().DisableInterrupts();
  ComEmptyRing(port);
  Hw().EnableInterrupts();
  ComResume(port);
}

void ComEmptyRing(ComPort& port) {
  port.head = 0;
  port.tail = 0;
  port.count = 0;
  port.overflow_flag = 0;
  port.taken = port.stored;
  // Only the newest stamp can date bytes still to come.
  if (port.stamp_count > 1) {
    port.stamp_first =
        static_cast<uint8_t>((port.stamp_first + port.stamp_count - 1u) % kArrivalStamps);
    port.stamp_count = 1;
  }
}

void ComResume(ComPort& port) {
  if (port.handshake_mode == kHandshakeNone || port.held_off_flag == 0 ||
      port.count > port.resume_threshold) {
    return;
  }
  if (port.handshake_mode == kHandshakeRtsCts) {
    Hw().Out(port.mcr_port, static_cast<uint8_t>(Hw().In(port.mcr_port) | kMcrRts));
  } else {
    Hw().Out(port.transmit_port, kXon);
  }
  port.held_off_flag = 0;
}

void TimerStart() {
  SerialDriver.tick_start = static_cast<uint16_t>(platform::Pc().clock->Ticks() & 0xFFFFu);
}

uint16_t TimerElapsed() {
  const uint16_t now = static_cast<uint16_t>(platform::Pc().clock->Ticks() & 0xFFFFu);
  const uint16_t start = SerialDriver.tick_start;
  return now >= start ? static_cast<uint16_t>(now - start) : static_cast<uint16_t>(start - now);
}

}  // namespace porteye
