#include "platform/pc/machine_model.h"

#include <algorithm>

namespace porteye::platform::pc {

namespace {
__extension__ typedef unsigned __int128 Wide;

constexpr Wide kNsPerTickScaled =
    static_cast<Wide>(kTickDivisor) * 1'000'000'000u;  // per kPitHz ticks

// The same register read with the same answer this often in a row, with no
// screen write in between, is a busy wait.
constexpr uint32_t kSpinReads = 32;
// Interrupts delivered in one platform call at most; a line that a routine
// never quiets cannot hang the program.
constexpr int kMaxDeliveriesPerCall = 64;

uint64_t FullTicks(uint64_t elapsed_ns) {
  return static_cast<uint64_t>(static_cast<Wide>(elapsed_ns) * kPitHz / kNsPerTickScaled);
}
}  // namespace

uint32_t TicksAfterNs(uint64_t elapsed_ns) { return static_cast<uint32_t>(FullTicks(elapsed_ns)); }

uint64_t NsOfTick(uint64_t ticks) {
  const Wide scaled = static_cast<Wide>(ticks) * kNsPerTickScaled;
  return static_cast<uint64_t>((scaled + kPitHz - 1) / kPitHz);
}

PcMachine::PcMachine(TimeSource& time, TerminalBridge& terminal, Waiter& waiter)
    : time_(time), terminal_(terminal), waiter_(waiter) {
  start_ns_ = time_.NowNs();
  devices_ns_ = start_ns_;
  last_present_ns_ = start_ns_ - kBusyPresentNs;  // the first screen is never held back
  last_key_wait_ns_ = last_present_ns_;
  if (!terminal_.ColorCapable()) adapter_ = AdapterAnswers::Monochrome();
}

PcMachine::~PcMachine() = default;

Machine PcMachine::Facilities() {
  Machine machine;
  machine.keyboard = this;
  machine.console = this;
  machine.video = this;
  machine.hardware = this;
  machine.clock = this;
  machine.memory = this;
  machine.files = files_;
  machine.mouse = this;
  machine.program_end = this;
  machine.time_of_day = this;
  return machine;
}

void PcMachine::SetMousePresent(bool present) {
  mouse_present_ = present;
  if (!present) mouse_visible_ = false;
  SetVector(kMouseVector, present ? VectorTable::DefaultHandler(kMouseVector) : FarPointer{});
}

uint16_t PcMachine::DisplaySegment() const {
  return adapter_.crt_controller == 0xB4 ? kMonoSegment : kColorSegment;
}

// ---- Time, devices and interrupt delivery ----

void PcMachine::CatchUpDevices() {
  calls_since_advance_ = 0;
  // A routine delivered during a catch-up makes platform calls too: the
  // catch-up under way takes the devices on.
  if (catching_up_) return;
  catching_up_ = true;
  const uint64_t now = time_.NowNs();
  if (now > devices_ns_ + kMaxCatchUpSpanNs) {
    devices_ns_ = now - kMaxCatchUpSpanNs;
    bus_.Advance(devices_ns_);
    DeliverPending();
  }
  uint32_t steps = 0;
  for (; steps < kMaxCatchUpSteps; ++steps) {
    const uint64_t next = bus_.NextEventNs();
    if (next >= now) break;
    devices_ns_ = std::max(devices_ns_, next);
    bus_.Advance(devices_ns_);
    DeliverPending();
  }
  catch_up_cut_short_ = steps == kMaxCatchUpSteps;
  if (!catch_up_cut_short_) {
    devices_ns_ = now;
    bus_.Advance(now);
  }
  catching_up_ = false;
  if (files_ != nullptr && now >= files_->WriteBehindDueNs()) files_->WriteBehind(now);
  PresentIfDue(now);
}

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

void PcMachine::Service() {
  AdvanceDevices(true);
  DeliverPending();
}

void PcMachine::Sleep(uint64_t wait_ns) {
  if (wait_ns == 0) return;
  int fds[16];
  bool readable[16];
  const size_t count = bus_.PollFds(fds, 16);
  waiter_.Wait(wait_ns, fds, count, readable);
  if (count > 0) bus_.NoteWatched(fds, readable, count, time_.NowNs());
}

void PcMachine::WaitForDevices(uint64_t max_ns) {
  const uint64_t now = time_.NowNs();
  const uint64_t drained = bus_.DrainedNs();
  const uint64_t until =
      std::min(bus_.NextEventNs(), drained > kLateWakeNs ? drained - kLateWakeNs : 0);
  Sleep(until <= now ? 0 : std::min(max_ns, until - now));
  AdvanceDevices(true);
}

void PcMachine::WaitForKey(uint64_t max_ns) {
  // Events due within the window do not end the sleep: they are caught up
  // afterwards, each at its own time. Only a catch-up that was cut short
  // leaves work that cannot wait.
  uint64_t wait_ns = 0;
  if (!catch_up_cut_short_) {
    const uint64_t now = time_.NowNs();
    const uint64_t next = bus_.NextEventNs();
    const uint64_t until_next = next > now ? next - now : 0;
    // The window ends with the frame that follows the last draw, so that
    // a stream is drawn once a frame.
    const uint64_t frame_due = last_present_ns_ + kFrameNs;
    const uint64_t window = frame_due > now ? frame_due - now : kCoalesceNs;
    wait_ns = std::min(max_ns, std::max(until_next, window));
    // A receive FIFO holding a quiet line's first bytes raises its cause
    // within a few character times: they are drawn at once, as a 16450's
    // first byte is.
    const uint64_t prompt = bus_.PromptEventNs();
    wait_ns = std::min(wait_ns, prompt > now ? prompt - now : 0);
    if (files_ != nullptr) {
      const uint64_t due = files_->WriteBehindDueNs();
      wait_ns = std::min(wait_ns, due > now ? due - now : 0);
    }
  }
  Sleep(wait_ns);
  last_key_wait_ns_ = time_.NowNs();
  AdvanceDevices(true);
}

void PcMachine::Present() {
  terminal_.Present(Page0(), bios_.cursor[0], bios_.cursor_visible);
  last_present_ns_ = time_.NowNs();
  presented_changes_ = VideoChanges();
  key_since_present_ = false;
}

void PcMachine::PresentIfDue(uint64_t now_ns) {
  if (VideoChanges() == presented_changes_) return;
  // A program that waits for keys is drawn at its waits, once a frame with
  // all it drew since; only one that has not waited for a frame is drawn
  // here, in the middle of its work.
  if (now_ns - last_present_ns_ >= kBusyPresentNs && now_ns - last_key_wait_ns_ >= kBusyPresentNs) {
    Present();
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

// ---- Keyboard ----

KeyString PcMachine::ReadKey() {
  AdvanceDevices(true);
  DeliverPending();
  DecodedKey key;
  if (terminal_.NextKey(key)) {
    shift_flags_ = static_cast<uint8_t>((shift_flags_ & ~(kKbLeftShift | kKbRightShift)) |
                                        (key.shift ? kKbLeftShift : 0));
    last_read_empty_ = false;
    key_since_present_ = true;
    return key.key;
  }
  // Two empty reads with nothing drawn in between: the program waits for a
  // key. Show the screen and sleep until a key, traffic or a device event.
  // An interrupt taken since the first may have left the program work (a
  // quiet line's first bytes in a ring, which a receive FIFO hands over a
  // few character times after they came): on a screen not drawn for a
  // frame the program gets another pass first, so that they are drawn at
  // once. Within a frame of a draw, a stream waits for the frame anyway.
  const bool work_left =
      delivered_ != delivered_at_empty_read_ && time_.NowNs() - last_present_ns_ >= kIdlePresentNs;
  if (last_read_empty_ && VideoChanges() == changes_at_empty_read_ && !work_left) {
    uint64_t max_wait_ns = kIdleWaitMaxNs;
    if (VideoChanges() != presented_changes_) {
      // A stream of bytes makes the program wait between catch-ups; the
      // terminal is still drawn at most every kIdlePresentNs, and a change
      // that had to wait is drawn when that time is up. The answer to a
      // key never waits.
      const uint64_t since_ns = time_.NowNs() - last_present_ns_;
      if (since_ns >= kIdlePresentNs || key_since_present_) {
        Present();
      } else {
        max_wait_ns = kIdlePresentNs - since_ns;
      }
    }
    WaitForKey(max_wait_ns);
    DeliverPending();
  }
  last_read_empty_ = true;
  changes_at_empty_read_ = VideoChanges();
  delivered_at_empty_read_ = delivered_;
  return KeyString();
}

// ---- Console ----

void PcMachine::Beep() { terminal_.Beep(); }

void PcMachine::SetColor(int foreground, int background) {
  console_attribute_ = static_cast<uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
}

void PcMachine::ClearScreen() {
  vram_.ClearPage(DisplaySegment(), console_attribute_);
  SetCursor(0, CursorPosition{});
}

void PcMachine::SetTextMode80x25() {
  bios_.mode = VideoMode{80, 0};
  bios_.page_length = kPageLength80x25;
  vram_.ClearPage(DisplaySegment(), kBlankAttribute);
  for (uint8_t page = 0; page < bios_.cursor.size(); ++page) SetCursor(page, CursorPosition{});
  SetCursorVisible(true);
}

// ---- Text video ----

uint8_t PcMachine::ReadByte(uint16_t segment, uint16_t offset) {
  return vram_.ReadByte(segment, offset);
}

void PcMachine::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  vram_.WriteByte(segment, offset, value);
}

uint16_t PcMachine::ReadWord(uint16_t segment, uint16_t offset) {
  return vram_.ReadWord(segment, offset);
}

void PcMachine::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  vram_.WriteWord(segment, offset, value);
}

void PcMachine::MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
  vram_.MoveWords(segment, from, to, count);
}

void PcMachine::WriteCells(uint16_t segment, uint16_t offset, const uint8_t* characters,
                           uint16_t count, uint8_t attribute, bool keep_attributes) {
  vram_.WriteCells(segment, offset, characters, count, attribute, keep_attributes);
}

CursorPosition PcMachine::GetCursor(uint8_t page) { return bios_.cursor[page & 7]; }

void PcMachine::SetCursor(uint8_t page, CursorPosition position) {
  CursorPosition& cursor = bios_.cursor[page & 7];
  if (cursor.row == position.row && cursor.column == position.column) return;
  cursor = position;
  ++cursor_changes_;
}

void PcMachine::SetCursorVisible(bool visible) {
  if (bios_.cursor_visible == visible) return;
  bios_.cursor_visible = visible;
  ++cursor_changes_;
}

// ---- Hardware ----

uint8_t PcMachine::ReadBuiltInPort(uint16_t port) {
  if (port == kColorStatusPort) {
    const std::vector<uint8_t>& bits = adapter_.retrace_bits;
    if (bits.empty()) return 0;
    const uint8_t bit = bits[retrace_index_ % bits.size()] & 0x01;
    retrace_index_ = (retrace_index_ + 1) % bits.size();
    return bit;
  }
  // kMonoStatusPort: bit 7 is steady on a plain monochrome card.
  if (adapter_.mono_status_toggles) mono_status_bit_ = !mono_status_bit_;
  return mono_status_bit_ ? 0x80 : 0x00;
}

uint8_t PcMachine::InBuiltIn(uint16_t port) {
  if (InterruptControllers::Handles(port)) {
    pics_.SetLines(bus_.IrqLines());
    quiet_lines_ = kNotQuiet;
    return pics_.In(port);
  }
  if (port == kColorStatusPort || port == kMonoStatusPort) return ReadBuiltInPort(port);
  uint8_t value = 0xFF;
  if (!bus_.Read(port, value)) value = 0xFF;
  return value;
}

void PcMachine::SpinWait() {
  same_in_count_ = 0;
  WaitForDevices(kBusyWaitMaxNs);
  DeliverPending();
}

uint8_t PcMachine::In(uint16_t port) {
  AdvanceDevices(false);
  DeliverPending();
  // A device's register (the common case) straight from the bus; the
  // interrupt controllers, the video status ports and empty addresses
  // out of line.
  uint8_t value = 0xFF;
  if (IsBuiltInPort(port) || !bus_.Read(port, value)) value = InBuiltIn(port);
  // A loop that reads one register and sees nothing change (the wait for
  // the transmitter, for CTS) sleeps a moment until the device moves on.
  // A run of equal reads counts from its first repeat; a screen write in
  // the run starts it again. The adapter's status ports wait for no device:
  // a loop on them (the check for a Hercules card reads 3BAh 32,768 times)
  // runs at full speed.
  if (port == kColorStatusPort || port == kMonoStatusPort) {
    same_in_count_ = 0;
  } else if (port == last_in_port_ && value == last_in_value_) {
    const uint64_t changes = VideoChanges();
    if (same_in_count_ == 0 || changes != changes_at_spin_start_) {
      changes_at_spin_start_ = changes;
      same_in_count_ = 1;
    } else if (++same_in_count_ >= kSpinReads) {
      SpinWait();
    }
  } else {
    last_in_port_ = port;
    last_in_value_ = value;
    same_in_count_ = 0;
  }
  return value;
}

void PcMachine::Out(uint16_t port, uint8_t value) {
  AdvanceDevices(false);
  same_in_count_ = 0;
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
  AdvanceDevices(false);
  DeliverPending();
}

void PcMachine::AttachDevice(uint16_t base, uint8_t irq, std::unique_ptr<IoDevice> device) {
  bus_.Attach(base, irq, std::move(device));
}

std::unique_ptr<IoDevice> PcMachine::DetachDevice(uint16_t base) { return bus_.Detach(base); }

IoDevice* PcMachine::DeviceAt(uint16_t base) { return bus_.DeviceAt(base); }

// ---- Clock ----

void PcMachine::SetLocalClock(LocalClock& clock) {
  // The wall clock is read once: the time of day then runs with the
  // machine's own time, so it never goes back within a run.
  constexpr uint64_t kDayNs = uint64_t{kMsPerDay} * 1'000'000;
  const uint64_t elapsed_ns = (devices_ns_ - start_ns_) % kDayNs;
  day_offset_ns_ = (uint64_t{clock.MsOfDayNow()} * 1'000'000 + kDayNs - elapsed_ns) % kDayNs;
}

uint32_t PcMachine::MsOfDay() {
  // The devices' time: during a catch-up, the time of the event whose
  // interrupt is being delivered.
  const uint64_t since_midnight_ns = day_offset_ns_ + (devices_ns_ - start_ns_);
  return static_cast<uint32_t>(since_midnight_ns / 1'000'000 % kMsPerDay);
}

uint32_t PcMachine::Ticks() {
  AdvanceDevices(true);
  DeliverPending();
  uint64_t now = time_.NowNs();
  const uint32_t ticks = TicksAfterNs(now - start_ns_);
  if (ticks_read_ && ticks == last_ticks_) {
    // Polled again within the same tick: sleep a moment, never past the
    // next tick.
    const uint64_t next_tick = start_ns_ + NsOfTick(FullTicks(now - start_ns_) + 1);
    now = time_.NowNs();
    if (next_tick > now) {
      WaitForDevices(std::min(kBusyWaitMaxNs, next_tick - now));
      DeliverPending();
    }
  }
  last_ticks_ = ticks;
  ticks_read_ = true;
  return ticks;
}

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
