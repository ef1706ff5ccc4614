// The PC the system runs on: every facility of platform/ over a model of
// the machine's parts. This file holds the bus and the processor's side of
// it (I/O bus, 8259 pair, vector table and interrupt flag, the software
// interrupts, DOS memory blocks, program end, the mouse) and owns the
// other parts: the scheduler (platform/pc/scheduler.h: the tick counter and
// the time of day, catching the devices up, sleeping), the video with its presentation
// (platform/pc/pc_video.h) and the keyboard (platform/pc/pc_keyboard.h).
// The world around it comes in through the bridges: the time, the terminal
// (keys in, page 0 out) and a waiter that sleeps until something happens.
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
#include "platform/pc/pc_keyboard.h"
#include "platform/pc/pc_video.h"
#include "platform/pc/pic.h"
#include "platform/pc/scheduler.h"
#include "platform/pc/vector_table.h"
#include "platform/pc/video_memory.h"
#include "platform/timing.h"

namespace porteye::platform::pc {

class PcMachine final : public Console,
                        public Hardware,
                        public Memory,
                        public Mouse,
                        public ProgramEnd,
                        private InterruptSink {
 public:
  PcMachine(TimeSource& time, TerminalBridge& terminal, Waiter& waiter);
  ~PcMachine() override;
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  // The facility pointers to install (files stays null until SetFiles).
  // The machine writes the files' buffers behind when they are due and
  // closes every file when the program ends.
  Machine Facilities();
  void SetFiles(DosFiles* files) {
    files_ = files;
    scheduler_.SetFiles(files);
  }

  // ---- Set-up by the owner (host start-up or a test) ----
  void SetAdapter(const AdapterAnswers& answers) { video_.SetAdapter(answers); }
  const AdapterAnswers& Adapter() const { return video_.Adapter(); }
  void SetMonochrome() { video_.SetAdapter(AdapterAnswers::Monochrome()); }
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
  void SetShiftFlagByte(uint8_t flags) { keyboard_.SetShiftFlagByte(flags); }
  // The time of day follows this clock from now on; without one it starts
  // at 00:00:00.000 when the machine is made.
  void SetLocalClock(LocalClock& clock) { scheduler_.SetLocalClock(clock); }

  // ---- I/O bus ----
  void AttachDevice(uint16_t base, uint8_t irq, std::unique_ptr<IoDevice> device);
  std::unique_ptr<IoDevice> DetachDevice(uint16_t base);
  IoDevice* DeviceAt(uint16_t base);

  // Runs the program routine whose address is in the vector with
  // interrupts off, then restores the flag; a vector that points at no
  // routine of the program does nothing (how DOS calls INT 24h).
  void CallInterrupt(uint8_t vector, InterruptFrame& frame);

  // Lets the devices catch up with the time and delivers what is pending,
  // as a key read does (a receiver may take its next batch).
  void Service() {
    scheduler_.ProgramTurn();
    scheduler_.CatchUp();
  }
  // Brings the terminal up to date with page 0 now.
  void Present() { video_.Present(scheduler_.NowNs()); }

  // ---- Memory failure injection ----
  void FailNextAllocations(int n) { memory_.FailNextAllocations(n); }
  void SetAllocationLimit(uint32_t paragraphs) { memory_.SetAllocationLimit(paragraphs); }
  ParagraphMemory& Blocks() { return memory_; }
  // Net bytes the heap handed back (ShrinkHeap minus GrowHeap).
  int64_t HeapReturnedBytes() const { return heap_returned_; }

  // ---- Inspection ----
  const InterruptControllers& Pics() const { return pics_; }
  VideoMemory& Vram() { return video_.Vram(); }
  const VideoBiosState& VideoBios() const { return video_.VideoBios(); }
  // Segment of the text buffer on display (follows the CRT controller).
  uint16_t DisplaySegment() const { return video_.DisplaySegment(); }
  const uint8_t* Page0() const { return video_.Page0(); }
  uint8_t ConsoleAttribute() const { return console_attribute_; }
  uint64_t InterruptsDelivered() const override { return delivered_; }
  // The time the tick counter counts from.
  uint64_t StartNs() const { return scheduler_.StartNs(); }
  PcVideo& Video() { return video_; }
  PcKeyboard& KeyboardPart() { return keyboard_; }

  // ---- Console ----
  void Beep() override;
  void SetColor(int foreground, int background) override;
  void ClearScreen() override { video_.ClearPage(console_attribute_); }
  void SetTextMode() override { video_.SetTextMode(); }
  std::string CommandLine() override { return command_line_; }

  // ---- Hardware ----
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void DisableInterrupts() override { interrupts_enabled_ = false; }
  void EnableInterrupts() override;
  bool InterruptsEnabled() override { return interrupts_enabled_; }
  FarPointer GetVector(uint8_t number) override { return vectors_.Get(number); }
  void SetVector(uint8_t number, FarPointer address) override { vectors_.Set(number, address); }
  FarPointer AddressOf(InterruptRoutine routine) override { return vectors_.AddressOf(routine); }
  void SoftwareInterrupt(uint8_t number, InterruptFrame& registers) override;

  // ---- Clock and time of day (the scheduler's) ----
  uint32_t Ticks() { return scheduler_.Ticks(); }
  uint32_t MsOfDay() { return scheduler_.MsOfDay(); }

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
  // The devices catch up at every kCatchUpEveryCalls-th port access or
  // enabling of interrupts, never while an interrupt routine runs (a
  // routine runs in no time: it takes what the devices hold when it is
  // entered).
  void AdvanceDevices() {
    if (dispatch_depth_ > 0 || ++calls_since_advance_ < kCatchUpEveryCalls) return;
    calls_since_advance_ = 0;
    scheduler_.CatchUp();
  }
  // Delivers what the controllers hand the CPU: nothing while interrupts
  // are off, or while the lines are as they were at the last look that
  // found nothing to deliver.
  void DeliverPending() override {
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
  // The interrupt controllers' ports and the video status ports.
  static bool IsBuiltInPort(uint16_t port) {
    return (port & 0xFF7E) == 0x0020 || PcVideo::IsStatusPort(port);
  }
  // What In gives for a port that no device read answered.
  [[gnu::noinline]] uint8_t InBuiltIn(uint16_t port);

  TerminalBridge& terminal_;
  DosFiles* files_ = nullptr;

  IoBus bus_;
  InterruptControllers pics_;
  VectorTable vectors_;
  ParagraphMemory memory_;
  PcVideo video_;
  Scheduler scheduler_;
  PcKeyboard keyboard_;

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

  uint8_t console_attribute_ = kBlankAttribute;
  std::string command_line_;

  bool mouse_present_ = false;
  bool mouse_visible_ = false;

  std::vector<EndRoutine> end_routines_;
  std::function<void(int)> end_hook_;
  bool ended_ = false;
  int exit_code_ = 0;
  int64_t heap_returned_ = 0;
};

}  // namespace porteye::platform::pc
