// When the machine runs, sleeps and draws: the one place that looks at the
// clock for the devices and the one place that sleeps.
//
// The devices say when they next need the machine (IoDevice::NextEventNs:
// a UART's receive batch, its transmitter, its line's housekeeping), and
// so do the files' write-behind, the frame and, for a busy wait, the timer
// tick. A catch-up takes the devices from event to event up to now,
// delivering the interrupts each raises before the next. The program says
// when it waits, with the idle calls: a key wait sleeps until input or the
// frame, a busy wait until the next event. docs/timing.md says the whole.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/pc/bridges.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/pc_video.h"
#include "platform/time_of_day.h"

namespace porteye::platform::pc {

// The tick count after elapsed_ns nanoseconds (no overflow for any input).
uint32_t TicksAfterNs(uint64_t elapsed_ns);
// The first time at which the count reaches ticks.
uint64_t NsOfTick(uint64_t ticks);

// The processor's side of a catch-up: what the interrupt controllers hand
// it is delivered between two device events.
class InterruptSink {
 public:
  virtual ~InterruptSink() = default;
  virtual void DeliverPending() = 0;
  // Interrupts delivered so far in the run.
  virtual uint64_t InterruptsDelivered() const = 0;
};

class Scheduler final : public Clock, public TimeOfDay {
 public:
  Scheduler(TimeSource& time, Waiter& waiter, IoBus& bus, PcVideo& video, InterruptSink& cpu);

  void SetFiles(DosFiles* files) { files_ = files; }

  // Takes the devices from event to event up to now, delivering what each
  // raises before the next; writes the files' buffers behind when due, and
  // draws a program that has not waited for a key for a frame.
  void CatchUp();
  // The program is at its key loop (a key read or a key wait), where it
  // takes in what its ring holds: the receivers may take their next batch
  // at the catch-up that follows.
  void ProgramTurn() { bus_.ProgramTurn(); }
  // The program waits for a key (INT 28h): the screen is drawn when a key
  // was read since the last draw or a frame has passed, then the machine
  // sleeps until a key or other host input, a device's prompt event, the
  // write-behind, the frame that draws what is left, or the idle cap;
  // other device events of that time are caught up in order afterwards.
  // An interrupt taken since the program's last idle call may have left it
  // work: it gets another pass first.
  void KeyWait();
  // The program polls a device or the tick (INT 2Fh AX=1680h): the machine
  // sleeps until the next device event (a transmitter's last queued byte,
  // less the host's late wake), the next tick or the write-behind, at most
  // the busy cap.
  void BusyWait();

  // The BIOS tick count now.
  uint32_t Ticks() override;
  // The time of day: the local clock read once, then the machine's own
  // time, so it never goes back within a run; without a local clock it
  // starts at 00:00:00.000.
  void SetLocalClock(LocalClock& clock);
  uint32_t MsOfDay() override;
  // The time the tick counter counts from.
  uint64_t StartNs() const { return start_ns_; }
  // The time the devices were last taken to: during a catch-up, the time
  // of the event whose interrupt is being delivered.
  uint64_t DevicesNs() const { return devices_ns_; }
  uint64_t NowNs() { return time_.NowNs(); }

 private:
  void Sleep(uint64_t wait_ns);
  uint64_t WriteBehindDueNs() const;

  TimeSource& time_;
  Waiter& waiter_;
  IoBus& bus_;
  PcVideo& video_;
  InterruptSink& cpu_;
  DosFiles* files_ = nullptr;

  uint64_t start_ns_ = 0;
  uint64_t day_offset_ns_ = 0;  // the time since midnight at start_ns_
  uint64_t devices_ns_ = 0;
  bool catching_up_ = false;
  bool catch_up_cut_short_ = false;  // the last catch-up left events before now
  uint64_t last_key_wait_ns_ = 0;    // when the last key wait began
  uint64_t delivered_at_idle_ = 0;   // interrupts taken when the last idle call returned
};

}  // namespace porteye::platform::pc
