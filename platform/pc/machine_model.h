// The PC the system runs on: every facility of platform/ over a model of
// the machine's parts (I/O bus, 8259 pair, vector table and interrupt flag,
// video memory with the video BIOS, keyboard flags, tick counter, DOS
// memory blocks, program end). The world around it comes in through the
// bridges: the time, the terminal (keys in, page 0 out) and a waiter that
// sleeps until something happens.
//
// Interrupts never run in parallel with the program: pending IRQs are
// delivered at the program's own platform calls (port reads and writes,
// key reads, tick reads, enabling interrupts), each in the routine that its
// vector points at, with the interrupt flag cleared as the CPU does on entry
// and restored as IRET does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/bridges.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/io_device.h"
#include "platform/pc/paragraph_memory.h"
#include "platform/pc/pic.h"
#include "platform/pc/vector_table.h"
#include "platform/pc/video_memory.h"

namespace porteye::platform::pc {

// BIOS timer: 1193182 Hz input divided by 65536.
inline constexpr uint64_t kPitHz = 1193182;
inline constexpr uint64_t kTickDivisor = 65536;
// The tick count after elapsed_ns nanoseconds (no overflow for any input).
uint32_t TicksAfterNs(uint64_t elapsed_ns);
// The first time at which the count reaches ticks.
uint64_t NsOfTick(uint64_t ticks);

// The terminal is drawn once a frame (60 Hz) while the program is busy and
// while a stream makes it wait between catch-ups: a byte is on the screen
// within a frame of its arrival, and rows that scroll away within one
// frame never reach the terminal. What a key changed, and a quiet line's
// first byte, are drawn at once.
inline constexpr uint64_t kFrameNs = 16'666'667;
inline constexpr uint64_t kBusyPresentNs = kFrameNs;
inline constexpr uint64_t kIdlePresentNs = kFrameNs;  // least time between two draws
// A program waiting for a key sleeps until the next frame is due, at least
// the coalescing window when none is (the devices' events of that time are
// then caught up in order), at most the idle cap; a key, terminal input or
// traffic on a device's descriptor wakes it at once, and so does a buffer
// of the file services that is due to be written.
inline constexpr uint64_t kCoalesceNs = kFrameNs;
inline constexpr uint64_t kIdleWaitMaxNs = 100'000'000;
// The longest sleep of a busy wait (a register or tick poll).
inline constexpr uint64_t kBusyWaitMaxNs = 1'000'000;
// A host's sleep may end this much late: a busy wait's sleep ends this
// long before a device runs out of queued work (a transmit FIFO at
// 3,000,000 baud sends its last byte 3.3 us after THRE), and the program
// polls from then on.
inline constexpr uint64_t kLateWakeNs = 60'000;
// A catch-up takes the devices through this many events at most; the rest
// waits for the next platform call.
inline constexpr uint32_t kMaxCatchUpSteps = 4096;
// Device time never lags the clock by more than this when a catch-up
// starts: a program that made no platform call for longer lets the time
// in between pass as one step (bytes wait host-side meanwhile).
inline constexpr uint64_t kMaxCatchUpSpanNs = 2 * kCoalesceNs;

class PcMachine final : public Keyboard,
                        public Console,
                        public TextVideo,
                        public Hardware,
                        public Clock,
                        public Memory,
                        public Mouse,
                        public ProgramEnd,
                        public TimeOfDay {
 public:
  PcMachine(TimeSource& time, TerminalBridge& terminal, Waiter& waiter);
  ~PcMachine() override;
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  // The facility pointers to install (files stays null until SetFiles).
  // The machine writes the files' buffers behind when they are due and
  // closes every file when the program ends.
  Machine Facilities();
  void SetFiles(DosFiles* files) { files_ = files; }

  // ---- Set-up by the owner (host start-up or a test) ----
  void SetAdapter(const AdapterAnswers& answers) { adapter_ = answers; }
  const AdapterAnswers& Adapter() const { return adapter_; }
  void SetMonochrome() { adapter_ = AdapterAnswers::Monochrome(); }
  // A mouse driver: vector 33h gets a non-zero segment and Reset answers
  // FFFFh. Absent by default.
  void SetMousePresent(bool present);
  bool MouseVisible() const { return mouse_visible_; }
  void SetCommandLine(std::string tail) { command_line_ = std::move(tail); }
  // Called by End after the end routines (the host restores the terminal
  // and exits there; the scripted platform records the code).
  void SetEndHook(std::function<void(int)> hook) { end_hook_ = std::move(hook); }
  // Runs the registered end routines, once in the whole run, latest
  // registration first (the host's signal path calls this).
  void RunEndRoutines();
  bool Ended() const { return ended_; }
  int ExitCode() const { return exit_code_; }
  void SetShiftFlagByte(uint8_t flags) { shift_flags_ = flags; }
  // The time of day follows this clock from now on; without one it starts
  // at 00:00:00.000 when the machine is made.
  void SetLocalClock(LocalClock& clock);

  // ---- I/O bus ----
  void AttachDevice(uint16_t base, uint8_t irq, std::unique_ptr<IoDevice> device);
  std::unique_ptr<IoDevice> DetachDevice(uint16_t base);
  IoDevice* DeviceAt(uint16_t base);

  // A software INT: runs the program routine whose address is in the vector
  // with interrupts off, then restores the flag; a vector that points at no
  // routine of the program does nothing.
  void CallInterrupt(uint8_t vector, InterruptFrame& frame);

  // Lets the devices catch up with the time and delivers what is pending
  // (what every platform call does first).
  void Service();
  // Brings the terminal up to date with page 0 now.
  void Present();

  // ---- Memory failure injection ----
  void FailNextAllocations(int n) { memory_.FailNextAllocations(n); }
  void SetAllocationLimit(uint32_t paragraphs) { memory_.SetAllocationLimit(paragraphs); }
  ParagraphMemory& Blocks() { return memory_; }
  // Net bytes the heap handed back (ShrinkHeap minus GrowHeap).
  int64_t HeapReturnedBytes() const { return heap_returned_; }

  // ---- Inspection ----
  const InterruptControllers& Pics() const { return pics_; }
  VideoMemory& Vram() { return vram_; }
  const VideoBiosState& VideoBios() const { return bios_; }
  // Segment of the text buffer on display (follows the CRT controller).
  uint16_t DisplaySegment() const;
  const uint8_t* Page0() const { return vram_.PageAt(DisplaySegment()); }
  uint8_t ConsoleAttribute() const { return console_attribute_; }
  uint64_t InterruptsDelivered() const { return delivered_; }
  // The time the tick counter counts from.
  uint64_t StartNs() const { return start_ns_; }

  // ---- Keyboard ----
  KeyString ReadKey() override;
  uint8_t ShiftFlags() override { return shift_flags_; }

  // ---- Console ----
  void Beep() override;
  void SetColor(int foreground, int background) override;
  void ClearScreen() override;
  void SetTextMode80x25() override;
  std::string CommandLine() override { return command_line_; }

  // ---- Text video ----
  uint8_t ReadByte(uint16_t segment, uint16_t offset) override;
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override;
  uint16_t ReadWord(uint16_t segment, uint16_t offset) override;
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override;
  void MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) override;
  void WriteCells(uint16_t segment, uint16_t offset, const uint8_t* characters, uint16_t count,
                  uint8_t attribute, bool keep_attributes) override;
  uint8_t CrtControllerByte() override { return adapter_.crt_controller; }
  uint16_t PageLength() override { return bios_.page_length; }
  VideoMode GetVideoMode() override { return bios_.mode; }
  CursorPosition GetCursor(uint8_t page) override;
  void SetCursor(uint8_t page, CursorPosition position) override;
  void SetCursorVisible(bool visible) override;
  DisplayCombination QueryDisplayCombination() override { return adapter_.display_combination; }
  EgaInfo QueryEga() override { return adapter_.ega; }

  // ---- Hardware ----
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void DisableInterrupts() override { interrupts_enabled_ = false; }
  void EnableInterrupts() override;
  bool InterruptsEnabled() override { return interrupts_enabled_; }
  FarPointer GetVector(uint8_t number) override { return vectors_.Get(number); }
  void SetVector(uint8_t number, FarPointer address) override { vectors_.Set(number, address); }
  FarPointer AddressOf(InterruptRoutine routine) override { return vectors_.AddressOf(routine); }

  // ---- Clock ----
  uint32_t Ticks() override;

  // ---- Time of day ----
  uint32_t MsOfDay() override;

  // ---- Memory ----
  uint16_t AllocateParagraphs(uint16_t paragraphs) override { return memory_.Allocate(paragraphs); }
  void FreeParagraphs(uint16_t segment) override { memory_.Free(segment); }
  uint8_t* BlockBytes(uint16_t segment) override { return memory_.Bytes(segment); }
  void ShrinkHeap(uint32_t bytes) override { heap_returned_ += bytes; }
  void GrowHeap(uint32_t bytes) override { heap_returned_ -= bytes; }

  // ---- Mouse ----
  uint16_t Reset() override;
  void Show() override { mouse_visible_ = mouse_present_; }
  void Hide() override { mouse_visible_ = false; }

  // ---- Program end ----
  void AtEnd(EndRoutine routine) override;
  void End(int exit_code) override;

 private:
  // Devices catch up with the time (every call when force, else throttled).
  // The throttled check is inline: every port access and every enabling of
  // interrupts makes it.
  void AdvanceDevices(bool force) {
    if (!force && ++calls_since_advance_ < kAdvanceEveryCalls) return;
    CatchUpDevices();
  }
  // Takes the devices from event to event up to now, delivering what each
  // raises before the next, so that every byte enters its UART one
  // character time after the one before in device time.
  void CatchUpDevices();
  // Delivers what the controllers hand the CPU. Inline up to the common
  // case: interrupts off, or the lines as they were at the last look that
  // found nothing to deliver.
  void DeliverPending() {
    if (!interrupts_enabled_ || dispatch_depth_ >= kMaxNesting) return;
    // Lines that only fell since the last look that found nothing to
    // deliver bring nothing new either (the controllers take the fallen
    // lines at their next look).
    const uint16_t lines = bus_.IrqLines();
    if ((lines & ~quiet_lines_) == 0) {
      quiet_lines_ = lines;
      return;
    }
    DeliverRequests();
  }
  void DeliverRequests();
  void PresentIfDue(uint64_t now_ns);
  uint8_t ReadBuiltInPort(uint16_t port);
  // The interrupt controllers' ports and the video status ports.
  static bool IsBuiltInPort(uint16_t port) {
    return (port & 0xFF7E) == 0x0020 || port == kColorStatusPort || port == kMonoStatusPort;
  }
  // What In gives for a port that no device read answered.
  [[gnu::noinline]] uint8_t InBuiltIn(uint16_t port);
  // The register poll's short sleep.
  [[gnu::noinline]] void SpinWait();
  // Sleeps up to max_ns, but not past the devices' next event (busy waits).
  void WaitForDevices(uint64_t max_ns);
  // The wait of a program that waits for a key: sleeps at least the
  // coalescing window and at most max_ns, then catches the devices up.
  void WaitForKey(uint64_t max_ns);
  void Sleep(uint64_t wait_ns);
  // Counts every change of what the terminal shows (cells and cursor).
  uint64_t VideoChanges() const { return vram_.WriteCount() + cursor_changes_; }

  TimeSource& time_;
  TerminalBridge& terminal_;
  Waiter& waiter_;
  DosFiles* files_ = nullptr;

  IoBus bus_;
  InterruptControllers pics_;
  VectorTable vectors_;
  VideoMemory vram_;
  VideoBiosState bios_;
  AdapterAnswers adapter_;
  ParagraphMemory memory_;

  // Port accesses between two looks at the clock for the devices.
  static constexpr uint32_t kAdvanceEveryCalls = 64;
  static constexpr int kMaxNesting = 16;

  bool interrupts_enabled_ = true;
  int dispatch_depth_ = 0;
  // The IRQ lines at the last look that found nothing to deliver; any
  // change of the controllers' state forgets them (a value no 16 lines
  // can have).
  static constexpr uint32_t kNotQuiet = 0x10000;
  uint32_t quiet_lines_ = kNotQuiet;
  uint64_t delivered_ = 0;
  uint32_t calls_since_advance_ = 0;
  bool catching_up_ = false;
  bool catch_up_cut_short_ = false;  // the last catch-up left events before now
  uint64_t devices_ns_ = 0;          // the time the devices were last taken to

  uint64_t start_ns_ = 0;
  uint64_t day_offset_ns_ = 0;  // the time since midnight at start_ns_
  uint64_t last_present_ns_ = 0;
  uint64_t last_key_wait_ns_ = 0;  // when the last wait for a key ended
  uint64_t cursor_changes_ = 0;
  uint64_t presented_changes_ = ~uint64_t{0};
  bool last_read_empty_ = false;
  bool key_since_present_ = false;  // a key was read since the last draw
  uint64_t changes_at_empty_read_ = 0;
  uint64_t delivered_at_empty_read_ = 0;  // interrupts taken by then
  uint64_t changes_at_spin_start_ = 0;
  uint32_t last_ticks_ = 0;
  bool ticks_read_ = false;
  uint16_t last_in_port_ = 0;
  uint8_t last_in_value_ = 0;
  uint32_t same_in_count_ = 0;

  size_t retrace_index_ = 0;
  bool mono_status_bit_ = false;

  uint8_t shift_flags_ = 0;
  uint8_t console_attribute_ = kBlankAttribute;
  std::string command_line_;

  bool mouse_present_ = false;
  bool mouse_visible_ = false;

  std::vector<EndRoutine> end_routines_;
  bool end_routines_run_ = false;
  std::function<void(int)> end_hook_;
  bool ended_ = false;
  int exit_code_ = 0;
  int64_t heap_returned_ = 0;
};

}  // namespace porteye::platform::pc
