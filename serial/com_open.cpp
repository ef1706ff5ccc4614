// Opening and closing a port, the loopback probe, the vector hook and the
// ring's buffer.
#include "platform/idle.h"
#include "platform/machine.h"
#include "serial/com_driver.h"
#include "serial/uart_bits.h"

namespace porteye {

using namespace uart_bits;

namespace {

constexpr uint8_t kProbeAnswer = 0xE0;  // DCD, RI, DSR on, CTS off
constexpr int16_t kOpenSize = 512;
constexpr int16_t kMinimumSize = 128;

platform::Memory& Mem() { return *platform::Pc().memory; }

uint16_t MaskPort(uint16_t vector) { return vector < 0x10 ? kMasterMaskPort : kSlaveMaskPort; }
uint8_t MaskBit(uint16_t vector) { return static_cast<uint8_t>(1u << (vector & 7u)); }

uint16_t ParagraphsFor(int16_t size) { return static_cast<uint16_t>(size / 16 + 1); }

// A block for a ring of size bytes, the heap handing size + 32 bytes back
// first; 0 when there is none (the heap then takes them back).
uint16_t ObtainRing(int16_t size) {
  const uint32_t heap_bytes = static_cast<uint32_t>(size) + 32u;
  Mem().ShrinkHeap(heap_bytes);
  const uint16_t segment = Mem().AllocateParagraphs(ParagraphsFor(size));
  if (segment == 0) Mem().GrowHeap(heap_bytes);
  return segment;
}

void ReleaseRing(ComPort& port) {
  if (port.buffer == 0) return;
  Mem().FreeParagraphs(port.buffer);
  Mem().GrowHeap(static_cast<uint32_t>(port.size) + 32u);
  port.buffer = 0;
}

}  // namespace

int16_t ComProbe(uint16_t base_address) {
  const uint16_t ier = static_cast<uint16_t>(base_address + platform::kUartIer);
  const uint16_t mcr = static_cast<uint16_t>(base_address + platform::kUartMcr);
  Hw().DisableInterrupts();
  const uint8_t saved_ier = Hw().In(ier);
  Hw().Out(ier, 0);
  Hw().EnableInterrupts();
  const uint8_t saved_mcr = Hw().In(mcr);
  Hw().Out(mcr, kMcrProbe);
  TimerStart();
  while (TimerElapsed() == 0) platform::ReleaseTimeSlice();
  const uint8_t msr = Hw().In(static_cast<uint16_t>(base_address + platform::kUartMsr));
  Hw().Out(mcr, saved_mcr);
  Hw().DisableInterrupts();
  Hw().Out(ier, saved_ier);
  (void)Hw().In(base_address);
  Hw().EnableInterrupts();
  return (msr & 0xF0) == kProbeAnswer ? int16_t{-1} : int16_t{0};
}

void ComHookVector(ComPort& port, uint8_t vector, platform::InterruptRoutine entry) {
  port.saved_vector = Hw().GetVector(vector);
  Hw().SetVector(vector, Hw().AddressOf(entry));
}

namespace {

// The open's checks before anything is claimed: 0, or the ComError.
int16_t OpenRefusal(bool is_open, int16_t irq) {
  if (is_open) return kComBusy;
  if (irq < 1 || irq > 15 || irq == 8 || irq == 9) return kComBadArgument;
  for (uint8_t claimed : SerialDriver.irq_table) {
    if (claimed == irq) return kComBusy;
  }
  return 0;
}

// The UART's register addresses from its base.
void SetRegisterPorts(ComPort& port, uint16_t base) {
  const auto at = [base](uint16_t offset) { return static_cast<uint16_t>(base + offset); };
  port.transmit_port = base;
  port.receive_port = base;
  port.ier_port = at(platform::kUartIer);
  port.iir_port = at(platform::kUartIir);  // FCR and EFR when written
  port.lcr_port = at(platform::kUartLcr);
  port.mcr_port = at(platform::kUartMcr);
  port.lsr_port = at(platform::kUartLsr);  // ICR when written in enhanced mode
  port.msr_port = at(platform::kUartMsr);
}

// Only once the record is complete and the vector in place may the UART's
// interrupt reach the receive service: the outputs, the controller's mask
// bit and the received-data interrupt, with interrupts off.
void EnableReceiveInterrupt(ComPort& port) {
  Hw().DisableInterrupts();
  Hw().Out(port.mcr_port, kMcrOpen);
  (void)Hw().In(port.lsr_port);
  (void)Hw().In(port.receive_port);
  const uint16_t mask_port = MaskPort(port.vector);
  port.saved_pic_mask = Hw().In(mask_port);
  Hw().Out(mask_port, static_cast<uint8_t>(port.saved_pic_mask & ~MaskBit(port.vector)));
  Hw().Out(port.ier_port, kIerReceivedData);
  Hw().EnableInterrupts();
}

}  // namespace

void ComOpen(int16_t base_address, int16_t irq) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  SerialDriver.ComError = OpenRefusal(is_open, irq);
  if (SerialDriver.ComError != 0) return;
  const size_t index = static_cast<size_t>(SerialDriver.current_port - 1);
  SerialDriver.irq_table[index] = static_cast<uint8_t>(irq);
  port.vector = static_cast<uint16_t>(irq <= 7 ? irq + 0x08 : irq + 0x68);

  auto fail = [&](int16_t error) {
    SerialDriver.ComError = error;
    port.open_flag = 0;
    SerialDriver.irq_table[index] = 0;
  };
  const uint16_t base = static_cast<uint16_t>(base_address);
  if (base == 0) return fail(kComBadArgument);
  port.transmit_port = base;
  if (ComProbe(base) == 0) return fail(kComNoUart);
  SetRegisterPorts(port, base);
  port.size = kOpenSize;
  port.buffer = ObtainRing(port.size);
  if (port.buffer == 0) return fail(kComNoMemory);
  port.stop_threshold = static_cast<int16_t>(port.size - 64);
  port.resume_threshold = 32;
  port.handshake_mode = kHandshakeNone;
  port.saved_ier = Hw().In(port.ier_port);
  port.saved_lcr = Hw().In(port.lcr_port);
  port.saved_mcr = Hw().In(port.mcr_port);
  port.open_flag = -1;
  ComFlush();
  port.port_number = SerialDriver.current_port;
  ComHookVector(port, static_cast<uint8_t>(port.vector), SerialDriver.entries[index]);
  EnableReceiveInterrupt(port);
  platform::Pc().program_end->AtEnd(&ComCloseAll);
}

void ComClose() {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) {
    SerialDriver.ComError = 0;
    return;
  }
  port.open_flag = 0;
  SerialDriver.irq_table[static_cast<size_t>(SerialDriver.current_port - 1)] = 0;
  ReleaseRing(port);
  Hw().DisableInterrupts();
  const uint16_t mask_port = MaskPort(port.vector);
  const uint8_t bit = MaskBit(port.vector);
  Hw().Out(mask_port, static_cast<uint8_t>(Hw().In(mask_port) | (port.saved_pic_mask & bit)));
  // The UART goes back as it was found: a 16450's clock, then its registers.
  ComPutBackCompatibleClock(port, port.saved_lcr);
  Hw().Out(port.ier_port, port.saved_ier);
  Hw().Out(port.lcr_port, port.saved_lcr);
  Hw().Out(port.mcr_port, port.saved_mcr);
  Hw().EnableInterrupts();
  Hw().SetVector(static_cast<uint8_t>(port.vector), port.saved_vector);
}

void ComCloseAll() {
  for (int16_t n = 1; n <= kComPortCount; ++n) {
    ComSelect(n);
    ComClose();
  }
}

void ComSetBuffer(int16_t size, int16_t resume_threshold, int16_t stop_threshold) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  if (size != 0) {
    const int16_t new_size = size < kMinimumSize ? kMinimumSize : size;
    // The new block is obtained before the old one goes, so a port that
    // cannot have it keeps receiving into its old ring.
    const uint16_t new_buffer = ObtainRing(new_size);
    if (new_buffer == 0) {
      SerialDriver.ComError = kComNoMemory;
      return;
    }
    Hw().DisableInterrupts();
    const uint16_t old_buffer = port.buffer;
    const int16_t old_size = port.size;
    port.buffer = new_buffer;
    port.size = new_size;
    ComEmptyRing(port);
    Hw().EnableInterrupts();
    Mem().FreeParagraphs(old_buffer);
    Mem().GrowHeap(static_cast<uint32_t>(old_size) + 32u);
  }
  if (resume_threshold < 1 || resume_threshold >= port.size) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
  port.resume_threshold = resume_threshold;
  if (stop_threshold < 1 || stop_threshold >= port.size) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
  port.stop_threshold = stop_threshold;
  ComFlush();
}

}  // namespace porteye
