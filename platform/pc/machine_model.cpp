#include "platform/pc/machine_model.h"

#include <algorithm>

#include "platform/idle.h"

namespace porteye::platform::pc {

namespace {
// Interrupts delivered in one platform call at most; a line that a routine
// never quiets cannot hang the program.
constexpr int kMaxDeliveriesPerCall = 64;
}  // namespace

PcMachine::PcMachine(TimeSource& time, TerminalBridge& terminal, Waiter& waiter)
    : terminal_(terminal),
      video_(terminal, time.NowNs()),
      scheduler_(time, waiter, bus_, video_, *this),
      keyboard_(terminal, scheduler_, video_) {}

PcMachine::~PcMachine() = default;

Machine PcMachine::Facilities() {
  Machine machine;
  machine.keyboard = &keyboard_;
  machine.console = this;
  machine.video = &video_;
  machine.hardware = this;
  machine.clock = &scheduler_;
  machine.memory = this;
  machine.files = files_;
  machine.mouse = this;
  machine.program_end = this;
  machine.time_of_day = &scheduler_;
  return machine;
}

void PcMachine::SetMousePresent(bool present) {
  mouse_present_ = present;
  if (!present) mouse_visible_ = false;
  SetVector(kMouseVector, present ? VectorTable::DefaultHandler(kMouseVector) : FarPointer{});
}

// ---- Interrupt delivery ----

void PcMachine::DeliverRequests() {
  for (int delivered = 0; delivered < kMaxDeliveriesPerCall; ++delivered) {
    const uint16_t lines = bus_.IrqLines();
    // Lines that only fell since the last look that found nothing to
    // deliver bring nothing new either (the controllers take the fallen
    // lines at their next look).
    if ((lines & ~quiet_lines_) == 0) {
      quiet_lines_ = lines;
      return;
    }
    pics_.SetLines(lines);
    const int irq = (lines & ~pics_.Masks()) == 0 ? -1 : pics_.PendingIrq();
    if (irq < 0) {
      quiet_lines_ = lines;
      return;
    }
    const uint8_t vector = pics_.Acknowledge(irq);
    // With this IRQ in service, the same lines may have nothing more to
    // deliver (the usual case): the routine's first platform calls then
    // need no look at the controllers. With no other line both requesting
    // and open, the controllers need not be asked.
    const bool others = (lines & ~pics_.Masks() & ~(1u << irq)) != 0;
    quiet_lines_ = !others || pics_.PendingIrq() < 0 ? uint32_t{lines} : kNotQuiet;
    ++delivered_;
    const InterruptRoutine routine = vectors_.RoutineAt(vectors_.Get(vector));
    if (!routine) {
      // The BIOS default handler just acknowledges the interrupt.
      if (irq >= 8) pics_.Out(kSlaveCommandPort, kNonSpecificEoi);
      pics_.Out(kMasterCommandPort, kNonSpecificEoi);
      quiet_lines_ = kNotQuiet;
      continue;
    }
    InterruptFrame frame;
    ++dispatch_depth_;
    interrupts_enabled_ = false;  // as the CPU does on entry
    routine(frame);
    interrupts_enabled_ = true;  // IRET restores the flag it came with
    --dispatch_depth_;
  }
}

void PcMachine::CallInterrupt(uint8_t vector, InterruptFrame& frame) {
  const InterruptRoutine routine = vectors_.RoutineAt(vectors_.Get(vector));
  if (!routine) return;
  const bool was_enabled = interrupts_enabled_;
  interrupts_enabled_ = false;
  routine(frame);
  interrupts_enabled_ = was_enabled;
}

void PcMachine::SoftwareInterrupt(uint8_t number, InterruptFrame& registers) {
  if (number == kDosIdleVector) {
    scheduler_.KeyWait();
    return;
  }
  if (number == kMultiplexVector && registers.ax == kReleaseTimeSlice) {
    scheduler_.BusyWait();
    registers.ax = static_cast<uint16_t>(registers.ax & 0xFF00);  // AL = 00h: supported
    return;
  }
  CallInterrupt(number, registers);
}

// ---- Console ----

void PcMachine::Beep() { terminal_.Beep(); }

void PcMachine::SetColor(int foreground, int background) {
  console_attribute_ = static_cast<uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
}

// ---- Hardware ----

uint8_t PcMachine::InBuiltIn(uint16_t port) {
  if (InterruptControllers::Handles(port)) {
    pics_.SetLines(bus_.IrqLines());
    quiet_lines_ = kNotQuiet;
    return pics_.In(port);
  }
  if (PcVideo::IsStatusPort(port)) return video_.ReadStatusPort(port);
  uint8_t value = 0xFF;
  if (!bus_.Read(port, value)) value = 0xFF;
  return value;
}

uint8_t PcMachine::In(uint16_t port) {
  AdvanceDevices();
  DeliverPending();
  // A device's register (the common case) straight from the bus; the
  // interrupt controllers, the video status ports and empty addresses
  // out of line.
  uint8_t value = 0xFF;
  if (IsBuiltInPort(port) || !bus_.Read(port, value)) value = InBuiltIn(port);
  return value;
}

void PcMachine::Out(uint16_t port, uint8_t value) {
  AdvanceDevices();
  if (InterruptControllers::Handles(port)) {
    pics_.Out(port, value);
    quiet_lines_ = kNotQuiet;
  } else {
    bus_.Write(port, value);
  }
  DeliverPending();
}

void PcMachine::EnableInterrupts() {
  interrupts_enabled_ = true;
  AdvanceDevices();
  DeliverPending();
}

void PcMachine::AttachDevice(uint16_t base, uint8_t irq, std::unique_ptr<IoDevice> device) {
  bus_.Attach(base, irq, std::move(device));
}

std::unique_ptr<IoDevice> PcMachine::DetachDevice(uint16_t base) { return bus_.Detach(base); }

IoDevice* PcMachine::DeviceAt(uint16_t base) { return bus_.DeviceAt(base); }

// ---- Mouse ----

uint16_t PcMachine::Reset() {
  mouse_visible_ = false;
  return mouse_present_ ? 0xFFFF : 0x0000;
}

// ---- Program end ----

void PcMachine::AtEnd(EndRoutine routine) {
  if (!routine) return;
  if (std::find(end_routines_.begin(), end_routines_.end(), routine) != end_routines_.end()) return;
  end_routines_.push_back(routine);
}

void PcMachine::RunEndRoutines() {
  // Latest first; each routine leaves the list before it runs, so it runs
  // once even if it ends the program itself.
  while (!end_routines_.empty()) {
    const EndRoutine routine = end_routines_.back();
    end_routines_.pop_back();
    routine();
  }
}

void PcMachine::End(int exit_code) {
  RunEndRoutines();
  // As DOS does for a program that terminates: every file written and
  // closed.
  if (files_ != nullptr) files_->CloseAll();
  ended_ = true;
  exit_code_ = exit_code;
  if (end_hook_) end_hook_(exit_code);
}

}  // namespace porteye::platform::pc
