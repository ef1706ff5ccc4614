#include "platform/pc/scheduler.h"

#include <algorithm>
#include <limits>

#include "platform/timing.h"

namespace porteye::platform::pc {

namespace {
__extension__ typedef unsigned __int128 Wide;

constexpr Wide kNsPerTickScaled =
    static_cast<Wide>(kTickDivisor) * 1'000'000'000u;  // per kPitHz ticks
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

uint64_t FullTicks(uint64_t elapsed_ns) {
  return static_cast<uint64_t>(static_cast<Wide>(elapsed_ns) * kPitHz / kNsPerTickScaled);
}

// The wait from now until at_ns; none once it has come.
uint64_t Until(uint64_t at_ns, uint64_t now_ns) { return at_ns > now_ns ? at_ns - now_ns : 0; }
}  // namespace

uint32_t TicksAfterNs(uint64_t elapsed_ns) { return static_cast<uint32_t>(FullTicks(elapsed_ns)); }

uint64_t NsOfTick(uint64_t ticks) {
  const Wide scaled = static_cast<Wide>(ticks) * kNsPerTickScaled;
  return static_cast<uint64_t>((scaled + kPitHz - 1) / kPitHz);
}

Scheduler::Scheduler(TimeSource& time, Waiter& waiter, IoBus& bus, PcVideo& video,
                     InterruptSink& cpu)
    : time_(time), waiter_(waiter), bus_(bus), video_(video), cpu_(cpu) {
  start_ns_ = time_.NowNs();
  devices_ns_ = start_ns_;
  last_key_wait_ns_ = start_ns_ - kFrameNs;
}

void Scheduler::CatchUp() {
  // A routine delivered during a catch-up makes platform calls too: the
  // catch-up under way takes the devices on.
  if (catching_up_) return;
  catching_up_ = true;
  const uint64_t now = time_.NowNs();
  if (now > devices_ns_ + kMaxCatchUpSpanNs) {
    devices_ns_ = now - kMaxCatchUpSpanNs;
    bus_.Advance(devices_ns_);
    cpu_.DeliverPending();
  }
  uint32_t steps = 0;
  for (; steps < kMaxCatchUpSteps; ++steps) {
    const uint64_t next = bus_.NextEventNs();
    if (next >= now) break;
    devices_ns_ = std::max(devices_ns_, next);
    bus_.Advance(devices_ns_);
    cpu_.DeliverPending();
  }
  catch_up_cut_short_ = steps == kMaxCatchUpSteps;
  if (!catch_up_cut_short_) {
    devices_ns_ = now;
    bus_.Advance(now);
  }
  cpu_.DeliverPending();
  catching_up_ = false;
  if (files_ != nullptr && now >= files_->WriteBehindDueNs()) files_->WriteBehind(now);
  // A program that waits for keys is drawn at its waits; only one that has
  // not waited for a frame is drawn here, in the middle of its work.
  if (video_.Undrawn() && now - video_.LastPresentNs() >= kFrameNs &&
      now - last_key_wait_ns_ >= kFrameNs) {
    video_.Present(now);
  }
}

uint64_t Scheduler::WriteBehindDueNs() const {
  return files_ != nullptr ? files_->WriteBehindDueNs() : kNever;
}

void Scheduler::Sleep(uint64_t wait_ns) {
  if (wait_ns == 0) return;
  int fds[16];
  bool readable[16];
  const size_t count = bus_.PollFds(fds, 16);
  waiter_.Wait(wait_ns, fds, count, readable);
  if (count > 0) bus_.NoteWatched(fds, readable, count, time_.NowNs());
}

void Scheduler::KeyWait() {
  last_key_wait_ns_ = time_.NowNs();
  bus_.ProgramTurn();
  CatchUp();
  uint64_t now = time_.NowNs();
  // Work left for the program (an interrupt since its last idle call, or
  // events a cut-short catch-up did not reach) cannot wait.
  const bool work_left = cpu_.InterruptsDelivered() != delivered_at_idle_ || catch_up_cut_short_;
  // A burst still coming in (work left, or a batch the line holds) is drawn
  // once it is in, at most kBurstDrawDelayNs after the frame was due.
  const bool burst = work_left || bus_.PromptEventNs() <= now;
  const uint64_t draw_after_ns = kFrameNs + (burst ? kBurstDrawDelayNs : 0);
  if (video_.Undrawn() &&
      (video_.KeySincePresent() || now - video_.LastPresentNs() >= draw_after_ns)) {
    video_.Present(now);
  }
  if (!work_left) {
    now = time_.NowNs();
    // Device events due within the frame do not end the sleep: they are
    // caught up afterwards, each at its own time. The window ends with the
    // frame that follows the last draw, so that a stream is drawn once a
    // frame.
    const uint64_t frame_due = video_.LastPresentNs() + kFrameNs;
    const uint64_t window_end = frame_due > now ? frame_due : now + kFrameNs;
    uint64_t wake = std::max(bus_.NextEventNs(), window_end);
    if (video_.Undrawn()) wake = std::min(wake, frame_due);
    wake = std::min({wake, bus_.PromptEventNs(), WriteBehindDueNs(), now + kIdleWaitMaxNs});
    Sleep(Until(wake, now));
    last_key_wait_ns_ = time_.NowNs();
    CatchUp();
  }
  delivered_at_idle_ = cpu_.InterruptsDelivered();
}

void Scheduler::BusyWait() {
  CatchUp();
  const uint64_t now = time_.NowNs();
  if (!catch_up_cut_short_) {
    const uint64_t drained = bus_.DrainedNs();
    const uint64_t next_tick = start_ns_ + NsOfTick(FullTicks(now - start_ns_) + 1);
    const uint64_t wake =
        std::min({bus_.NextEventNs(), drained > kLateWakeNs ? drained - kLateWakeNs : 0, next_tick,
                  WriteBehindDueNs(), now + kBusyWaitMaxNs});
    Sleep(Until(wake, now));
    CatchUp();
  }
}

void Scheduler::SetLocalClock(LocalClock& clock) {
  constexpr uint64_t kDayNs = uint64_t{kMsPerDay} * 1'000'000;
  const uint64_t elapsed_ns = (devices_ns_ - start_ns_) % kDayNs;
  day_offset_ns_ = (uint64_t{clock.MsOfDayNow()} * 1'000'000 + kDayNs - elapsed_ns) % kDayNs;
}

uint32_t Scheduler::MsOfDay() {
  // The devices' time: during a catch-up, the time of the event whose
  // interrupt is being delivered.
  const uint64_t since_midnight_ns = day_offset_ns_ + (devices_ns_ - start_ns_);
  return static_cast<uint32_t>(since_midnight_ns / 1'000'000 % kMsPerDay);
}

uint32_t Scheduler::Ticks() {
  CatchUp();
  return TicksAfterNs(time_.NowNs() - start_ns_);
}

}  // namespace porteye::platform::pc
