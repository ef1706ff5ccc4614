// The receive interrupt service: takes every byte the UART holds into the
// port's ring, keeps the peer's XON/XOFF and holds the peer off as the ring
// fills.
#include "platform/machine.h"
#include "serial/com_driver.h"
#include "serial/uart_bits.h"

namespace porteye {

using namespace uart_bits;

namespace {

void ReceiveByte(ComPort& port, uint8_t* ring, uint8_t byte) {
  if (port.handshake_mode == kHandshakeXonXoff) {
    if (byte == kXoff) {
      port.peer_xoff_flag = -1;
      return;
    }
    if (byte == kXon && port.peer_xoff_flag != 0) {
      port.peer_xoff_flag = 0;
      return;
    }
    port.peer_xoff_flag = 0;
  }
  if (port.count == port.size) {
    port.overflow_flag = -1;
    return;
  }
  ring[port.head] = byte;
  ++port.stored;
  const int32_t new_head = int32_t{port.head} + 1;
  port.head = new_head >= port.size ? int16_t{0} : static_cast<int16_t>(new_head);
  port.count = static_cast<int16_t>(port.count + 1);
  if (port.handshake_mode != kHandshakeNone && port.count > port.stop_threshold) {
    // Repeated for every byte stored above the threshold, so a hold that
    // the reading side cleared in passing is put back by the next byte.
    port.held_off_flag = -1;
    if (port.handshake_mode == kHandshakeXonXoff) {
      Hw().Out(port.transmit_port, kXoff);
    } else {
      Hw().Out(port.mcr_port, static_cast<uint8_t>(Hw().In(port.mcr_port) & ~kMcrRts));
    }
  }
}

// Notes that the bytes stored from now on arrived at ms. A full stamp ring
// lets them share the newest stamp's time.
void StampArrival(ComPort& port, uint32_t ms) {
  if (port.stamp_count != 0) {
    const ArrivalStamp& newest =
        port.stamps[(port.stamp_first + port.stamp_count - 1u) % kArrivalStamps];
    if (newest.ms == ms || port.stamp_count == kArrivalStamps) return;
  }
  port.stamps[(port.stamp_first + port.stamp_count) % kArrivalStamps] = {port.stored, ms};
  ++port.stamp_count;
}

template <size_t k>
void ComEntry(platform::InterruptFrame&) {
  ComReceiveService(*SerialDriver.records[k]);
}

}  // namespace

void ComInstallEntries(ComDriver& driver) {
  driver.entries = {&ComEntry<0>, &ComEntry<1>, &ComEntry<2>, &ComEntry<3>};
}

void ComReceiveService(ComPort& port) {
  platform::Hardware& hardware = Hw();
  hardware.EnableInterrupts();
  if (port.open_flag == -1) {
    const uint8_t iir = hardware.In(port.iir_port);
    if ((iir & kIirNoInterrupt) == 0 &&
        SerialDriver.cause_table[(iir >> 1) & 0x03] == InterruptCause::kReceiveLoop) {
      // The ring's block stays where it is while the service runs.
      uint8_t* const ring = platform::Pc().memory->BlockBytes(port.buffer);
      StampArrival(port, platform::Pc().time_of_day->MsOfDay());
      do {
        ReceiveByte(port, ring, hardware.In(port.receive_port));
      } while ((hardware.In(port.lsr_port) & kLsrDataReady) != 0);
    }
  }
  hardware.DisableInterrupts();
  if (port.vector > 0x10) hardware.Out(kSlaveCommandPort, kNonSpecificEoi);
  hardware.Out(kMasterCommandPort, kNonSpecificEoi);
}

}  // namespace porteye
