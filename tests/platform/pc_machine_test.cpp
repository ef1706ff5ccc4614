// The rest of the machine: the bus, vectors, tick counter, video BIOS and
// memory, keys, DOS memory blocks, program end, and when the terminal is
// drawn and the program sleeps.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

#include "platform/pc/machine_model.h"
#include "tests/platform/pc_fake_device.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {
namespace {

using platform::FarPointer;
using platform::InterruptFrame;
using platform::pc::NsOfTick;
using platform::pc::PcMachine;
using platform::pc::TicksAfterNs;

PcMachine* current = nullptr;
bool interrupts_seen_inside = true;
void AnswerRetry(InterruptFrame& frame) {
  interrupts_seen_inside = current->InterruptsEnabled();
  frame.ax = static_cast<uint16_t>(0x0100 | (frame.di & 0xFF));
}
void Other(InterruptFrame&) {}

// The program's idle calls: INT 28h while it waits for a key, INT 2Fh
// AX=1680h while it polls.
void KeyWait(PcMachine& m) {
  InterruptFrame registers;
  m.SoftwareInterrupt(0x28, registers);
}
void BusyWait(PcMachine& m) {
  InterruptFrame registers;
  registers.ax = 0x1680;
  m.SoftwareInterrupt(0x2F, registers);
  EXPECT_EQ(registers.ax, 0x1600) << "AL = 00h: the call is supported";
}

std::vector<int> end_order;
void EndA() { end_order.push_back(1); }
void EndB() { end_order.push_back(2); }

TEST(PcBusTest, EmptyAddressesReadFFAndDevicesSeeTheirOffsets) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  m.Out(0x3F8, 0x55);
  EXPECT_EQ(m.In(0x3F8), 0xFF);

  FakeDevice* raw = AttachFakeDevice(m);
  EXPECT_EQ(m.DeviceAt(0x3F8), raw);
  EXPECT_EQ(m.DeviceAt(0x2F8), nullptr);
  m.Out(0x3FF, 0x5A);
  EXPECT_EQ(raw->registers[7], 0x5A);
  EXPECT_EQ(m.In(0x3FF), 0x5A);
  EXPECT_EQ(m.In(0x400), 0xFF) << "base + 8 is past the device";
  EXPECT_EQ(m.In(0x3F7), 0xFF);
}

TEST(PcVectorTest, DefaultsAddressesAndSoftwareInterrupts) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  current = &m;
  std::set<std::pair<uint16_t, uint16_t>> seen;
  for (int v = 0; v < 256; ++v) {
    const FarPointer p = m.GetVector(static_cast<uint8_t>(v));
    if (v == 0x33) continue;
    EXPECT_NE(p.segment, 0) << v;
    seen.insert({p.segment, p.offset});
  }
  EXPECT_EQ(seen.size(), 255u) << "BIOS default handlers must be distinct";
  EXPECT_EQ(m.GetVector(0x33).segment, 0) << "no mouse driver";
  EXPECT_EQ(m.Reset(), 0);

  const FarPointer retry = m.AddressOf(AnswerRetry);
  EXPECT_EQ(m.AddressOf(AnswerRetry), retry);
  EXPECT_NE(m.AddressOf(Other), retry);
  const FarPointer saved = m.GetVector(0x24);
  m.SetVector(0x24, retry);
  EXPECT_EQ(m.GetVector(0x24), retry);

  InterruptFrame frame;
  frame.di = 0x0C;
  m.CallInterrupt(0x24, frame);
  EXPECT_EQ(frame.ax, 0x010C);
  EXPECT_FALSE(interrupts_seen_inside);
  EXPECT_TRUE(m.InterruptsEnabled());

  m.SetVector(0x24, saved);  // a vector at no routine of the program does nothing
  InterruptFrame untouched;
  untouched.ax = 0x1234;
  m.CallInterrupt(0x24, untouched);
  EXPECT_EQ(untouched.ax, 0x1234);

  pc.SetMousePresent(true);
  EXPECT_NE(m.GetVector(0x33).segment, 0);
  EXPECT_EQ(m.Reset(), 0xFFFF);
}

TEST(PcClockTest, TickCounterRate) {
  struct Case {
    uint64_t ns;
    uint32_t ticks;
  };
  const Case cases[] = {
      {0, 0},
      {54'925'401, 0},  // just before the first tick
      {54'925'402, 1},
      {1'000'000'000, 18},
      {3'600'000'000'000, 65543},
      {86'400'000'000'000, 1573042},
      {UINT64_MAX, 843426573},  // no overflow: 335850875661 mod 2^32
  };
  for (const Case& c : cases) EXPECT_EQ(TicksAfterNs(c.ns), c.ticks) << c.ns;
  EXPECT_EQ(NsOfTick(1), 54'925'402u);
  EXPECT_EQ(TicksAfterNs(NsOfTick(1000) - 1), 999u);
  EXPECT_EQ(TicksAfterNs(NsOfTick(1000)), 1000u);
}

TEST(PcClockTest, ATickPollSleepsOnlyInItsIdleCallsAndNeverSkipsATick) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  pc.AdvanceTicks(10);
  uint32_t previous = m.Ticks();
  EXPECT_EQ(previous, 10u);
  for (int i = 0; i < 100; ++i) m.Ticks();
  EXPECT_EQ(pc.Waits(), 0u) << "a read of the tick slept";
  int changes = 0;
  for (int i = 0; i < 2000 && changes < 3; ++i) {
    const uint32_t now = m.Ticks();
    EXPECT_LE(now - previous, 1u) << "a poll jumped over a tick";
    if (now != previous) ++changes;
    previous = now;
    BusyWait(m);
  }
  EXPECT_EQ(changes, 3);
  EXPECT_LE(pc.Waits(), 3u * (platform::pc::NsOfTick(1) / platform::kBusyWaitMaxNs + 2));
}

// The time of day follows the local clock read once, runs on with the
// machine's time and wraps at midnight.
TEST(PcClockTest, TimeOfDayRunsFromTheLocalClock) {
  struct FixedClock final : platform::pc::LocalClock {
    uint32_t MsOfDayNow() override { return 86'399'990; }
  };
  ScriptedMachine pc;
  pc.SetAutoAdvanceNs(0);
  PcMachine& m = pc.Machine();
  EXPECT_EQ(m.MsOfDay(), 0u);  // no local clock: from midnight at the start
  pc.AdvanceNs(1'500'000);
  m.Service();  // the devices catch up
  EXPECT_EQ(m.MsOfDay(), 1u);
  FixedClock clock;
  m.SetLocalClock(clock);
  EXPECT_EQ(m.MsOfDay(), 86'399'990u);
  pc.AdvanceNs(25'000'000);
  m.Service();
  EXPECT_EQ(m.MsOfDay(), 15u);
  EXPECT_EQ(m.Facilities().time_of_day->MsOfDay(), 15u);
}

TEST(PcVideoTest, ColourAndMonochromeAnswers) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  EXPECT_EQ(m.Video().CrtControllerByte(), 0xD4);
  EXPECT_EQ(m.Video().PageLength(), 4096);
  EXPECT_EQ(m.Video().GetVideoMode().columns, 80);
  EXPECT_EQ(m.Video().GetVideoMode().page, 0);
  EXPECT_EQ(m.Video().QueryDisplayCombination().al, 0x1A);
  EXPECT_EQ(m.Video().QueryDisplayCombination().bl, 0x08);
  EXPECT_NE(m.Video().QueryEga().bl, 0x10);
  EXPECT_EQ(m.DisplaySegment(), 0xB800);

  pc.SetMonochrome();
  EXPECT_EQ(m.Video().CrtControllerByte(), 0xB4);
  EXPECT_EQ(m.Video().QueryDisplayCombination().al, 0);
  EXPECT_EQ(m.Video().QueryEga().bl, 0x10);
  const uint8_t first = m.In(0x3BA) & 0x80;
  for (int i = 0; i < 32768; ++i)
    ASSERT_EQ(m.In(0x3BA) & 0x80, first) << "status bit 7 must be steady";
  EXPECT_EQ(pc.Waits(), 0u) << "the status port's reads (the Hercules check) waited";
  m.Video().WriteByte(0xB000, 0, 'M');
  EXPECT_EQ(pc.Cell(1, 1).ch, 'M') << "page 0 of a monochrome adapter is at B000h";

  pc.SetMonoStatusToggles(true);
  EXPECT_NE(m.In(0x3BA) & 0x80, m.In(0x3BA) & 0x80);

  ScriptedTerminal plain;
  plain.color_capable_ = false;
  ManualTime time;
  ScriptedWaiter waiter(time);
  PcMachine no_colour(time, plain, waiter);
  EXPECT_EQ(no_colour.Video().CrtControllerByte(), 0xB4)
      << "a terminal without colours gets a monochrome adapter";
}

TEST(PcVideoTest, RetraceStatusFollowsTheConfiguredSequence) {
  ScriptedMachine pc;
  pc.SetRetraceBits({0, 0, 1});
  std::vector<uint8_t> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(pc.Machine().In(0x3DA) & 0x01);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1}));
}

TEST(PcVideoTest, ModeSetAndConsoleClear) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  pc.FillScreen('x', 0x4F);
  m.Video().SetCursor(0, {5, 9});
  m.Video().SetCursorVisible(false);
  m.SetTextMode();
  EXPECT_EQ(pc.Cell(1, 1), (ScriptedCell{' ', 0x07}));
  EXPECT_EQ(pc.Cell(25, 80), (ScriptedCell{' ', 0x07}));
  EXPECT_EQ(pc.Cursor().row, 1);
  EXPECT_EQ(pc.Cursor().column, 1);
  EXPECT_TRUE(pc.Cursor().visible);

  m.Video().SetCursor(0, {3, 3});
  m.SetColor(14, 1);
  m.ClearScreen();
  EXPECT_EQ(pc.Cell(13, 40), (ScriptedCell{' ', 0x1E}));
  EXPECT_EQ(pc.Cursor().row, 1);

  m.Video().WriteWord(0xB800, 2 * 81, 0x2F41);
  EXPECT_EQ(pc.Cell(2, 2), (ScriptedCell{'A', 0x2F}));
  EXPECT_EQ(m.Video().ReadWord(0xB800, 2 * 81), 0x2F41);
  EXPECT_EQ(m.Video().ReadByte(0x9000, 0), 0xFF) << "below video memory";
}

TEST(PcKeyboardTest, KeysCarryTheirShiftState) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  pc.PushKey(keys::kF1, true);
  pc.PushKey("a");
  EXPECT_EQ(m.KeyboardPart().ReadKey(), keys::kF1);
  EXPECT_NE(m.KeyboardPart().ShiftFlags() & 0x03, 0);
  EXPECT_EQ(m.KeyboardPart().ReadKey(), "a");
  EXPECT_EQ(m.KeyboardPart().ShiftFlags() & 0x03, 0);
  EXPECT_EQ(m.KeyboardPart().ReadKey(), "");
}

TEST(PcKeyboardDeathTest, ADryKeyboardAbortsTheTest) {
  EXPECT_DEATH(
      {
        ScriptedMachine pc;
        pc.SetDryLimit(1000);
        while (true) pc.Machine().KeyboardPart().ReadKey();
      },
      "scripted keyboard ran dry");
}

TEST(PcIdleTest, KeyWaitDrawsThenSleepsToTheFrameAndCatchesTheDeviceUpAtItsEventTime) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  auto device = std::make_unique<FakeDevice>();
  FakeDevice* raw = device.get();
  const uint64_t event_ns = pc.NowNs() + 2'000'000;
  raw->raise_at_ns = event_ns;
  m.AttachDevice(0x3F8, 4, std::move(device));

  m.Video().WriteByte(0xB800, 0, 'Z');
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m.KeyboardPart().ReadKey(), "");
  for (int i = 0; i < 100; ++i) m.In(0x3FD);
  EXPECT_EQ(pc.Waits(), 0u) << "key reads and register reads never wait";
  KeyWait(m);
  EXPECT_EQ(pc.Terminal().presents_, 1u);
  ASSERT_FALSE(pc.Terminal().presented_.empty());
  EXPECT_EQ(pc.Terminal().presented_[0], 'Z');
  EXPECT_EQ(pc.Waits(), 1u);
  // The event 2 ms away does not cut the sleep short, which lasts until
  // the next frame; the device is taken to its event time on the way back.
  EXPECT_GE(pc.NowNs() - pc.Terminal().presented_at_ns_, platform::kFrameNs);
  EXPECT_TRUE(raw->IrqLine()) << "the device did not catch up after the wait";
  EXPECT_EQ(raw->raised_ns, event_ns);
  EXPECT_EQ(raw->advanced_to_ns, pc.NowNs());
}

TEST(PcIdleTest, KeyWaitLastsFromTheWindowToTheIdleCap) {
  struct Case {
    uint64_t event_in_ns;  // the device's next event; 0: none
    uint64_t wait_ns;
    bool prompt = false;  // the event ends the sleep at its time
  };
  const Case cases[] = {
      {100'000, platform::kFrameNs},            // a byte soon: the window
      {50'000'000, 50'000'000},                 // until the event
      {300'000'000, platform::kIdleWaitMaxNs},  // no later than the cap
      {0, platform::kIdleWaitMaxNs},
      {100'000, 100'000, true},  // a quiet line's first bytes, a batch that says more wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event_in_ns);
    ScriptedMachine pc;
    pc.SetAutoAdvanceNs(0);
    PcMachine& m = pc.Machine();
    FakeDevice* raw = AttachFakeDevice(m);
    KeyWait(m);  // the first wait (the screen is drawn)
    if (c.event_in_ns != 0) raw->raise_at_ns = pc.NowNs() + c.event_in_ns;
    raw->prompt = c.prompt;
    const uint64_t before = pc.NowNs();
    KeyWait(m);
    EXPECT_EQ(pc.NowNs() - before, c.wait_ns);
  }
}

// An interrupt taken after the program's last key wait may have left it
// work (bytes in its ring): its next key wait gives it another pass first.
TEST(PcIdleTest, AnInterruptSinceTheLastKeyWaitGivesTheProgramAnotherPass) {
  ScriptedMachine pc;
  pc.SetAutoAdvanceNs(0);
  PcMachine& m = pc.Machine();
  static int taken = 0;
  taken = 0;
  m.SetVector(0x0C, m.AddressOf([](InterruptFrame&) {
    ++taken;
    current->Out(0x3F8, 0);  // quiet the line
    current->Out(0x20, 0x20);
  }));
  current = &m;
  m.Out(0x21, static_cast<uint8_t>(m.In(0x21) & ~0x10));  // IRQ 4 open
  FakeDevice* raw = AttachFakeDevice(m);
  KeyWait(m);
  const uint64_t waits = pc.Waits();
  raw->SetLine(true);
  m.In(0x3FF);  // the program's own access delivers it
  ASSERT_EQ(taken, 1);
  KeyWait(m);
  EXPECT_EQ(pc.Waits(), waits) << "slept with work left";
  KeyWait(m);
  EXPECT_EQ(pc.Waits(), waits + 1) << "nothing left: the wait sleeps";
}

// A burst still coming in (here a device whose prompt event is due now, as
// a receiver's next batch is) holds the frame's draw back until it is in,
// at most a frame.
TEST(PcIdleTest, ABurstStillComingInIsDrawnWholeAndAtMostAFrameLate) {
  using platform::kFrameNs;
  ScriptedMachine pc;
  pc.SetAutoAdvanceNs(0);
  PcMachine& m = pc.Machine();
  FakeDevice* raw = AttachFakeDevice(m);
  KeyWait(m);
  m.Present();
  const uint64_t drawn_ns = pc.Terminal().presented_at_ns_;
  pc.AdvanceNs(kFrameNs);
  raw->prompt_at_ns = pc.NowNs();  // a batch due now
  m.Video().WriteByte(0xB800, 0, '1');
  KeyWait(m);
  EXPECT_EQ(pc.Terminal().presented_at_ns_, drawn_ns) << "drawn with the burst still coming in";
  // The burst goes on for another frame: drawn then all the same.
  m.Video().WriteByte(0xB800, 0, '2');
  pc.AdvanceNs(kFrameNs);
  KeyWait(m);
  EXPECT_EQ(pc.Terminal().presented_at_ns_, drawn_ns + 2 * kFrameNs);
  EXPECT_EQ(pc.Terminal().presented_[0], '2');
  // A burst that is in is drawn at the next wait once its frame is due.
  raw->prompt_at_ns = std::numeric_limits<uint64_t>::max();
  m.Video().WriteByte(0xB800, 0, '3');
  pc.AdvanceNs(kFrameNs);
  KeyWait(m);
  EXPECT_EQ(pc.Terminal().presented_[0], '3');
}

TEST(PcIdleTest, AStreamIsDrawnAtMostOnceAFrameAndSettlesPromptly) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  FakeDevice* raw = AttachFakeDevice(m);
  // An event every 100 us, as bytes at 115200 baud, and something drawn
  // after every wait: the waits still last the window.
  const uint64_t start = pc.NowNs();
  int i = 0;
  for (; pc.NowNs() - start < 400'000'000; ++i) {
    raw->raise_at_ns = pc.NowNs() + 100'000;
    m.Video().WriteByte(0xB800, static_cast<uint16_t>(2 * (i % 80)),
                        static_cast<uint8_t>('0' + i % 10));
    KeyWait(m);
  }
  const uint64_t elapsed = pc.NowNs() - start;
  EXPECT_LE(pc.Waits(), elapsed / platform::kFrameNs + 1) << "woken for every event";
  EXPECT_LE(pc.Terminal().presents_, elapsed / platform::kFrameNs + 2) << "drawn for every change";
  EXPECT_GE(pc.Terminal().presents_, elapsed / platform::kFrameNs / 2)
      << "a stream must keep being drawn";

  const int last = i - 1;
  const uint8_t shown = static_cast<uint8_t>('0' + last % 10);
  const uint64_t stop = pc.NowNs();  // the stream ends: the last change shows soon
  while (pc.Terminal().presented_[2 * (last % 80)] != shown && pc.NowNs() - stop < 100'000'000)
    KeyWait(m);
  EXPECT_EQ(pc.Terminal().presented_[2 * (last % 80)], shown);
  EXPECT_LE(pc.NowNs() - stop, platform::kFrameNs + 500'000u);
}

TEST(PcIdleTest, AStreamIsDrawnWithTheFrameAndWhatAKeyChangedAtOnce) {
  // A change half a frame after a draw, in a stream (a byte soon after
  // every wait): drawn when the frame is up, or at once after a key.
  using platform::kFrameNs;
  const bool keys[] = {false, true};
  for (const bool key : keys) {
    SCOPED_TRACE(key);
    ScriptedMachine pc;
    pc.SetAutoAdvanceNs(0);
    PcMachine& m = pc.Machine();
    FakeDevice* raw = AttachFakeDevice(m);
    m.Video().WriteByte(0xB800, 0, 'S');
    m.Service();  // drawn by the busy path, no wait
    ASSERT_EQ(pc.Terminal().presents_, 1u);
    const uint64_t drawn_ns = pc.Terminal().presented_at_ns_;
    pc.AdvanceNs(kFrameNs / 2);
    raw->raise_at_ns = pc.NowNs() + 100'000;
    if (key) {
      pc.PushKey("k");
      EXPECT_EQ(m.KeyboardPart().ReadKey(), "k");
    }
    m.Video().WriteByte(0xB800, 0, 'K');
    const uint64_t before = pc.NowNs();
    KeyWait(m);
    EXPECT_GT(pc.NowNs(), before) << "no wait";
    // Without a key, drawn at the key wait after the frame's, when what the
    // program took in meanwhile is drawn too.
    if (!key) {
      EXPECT_EQ(pc.Terminal().presents_, 1u);
      KeyWait(m);
    }
    EXPECT_EQ(pc.Terminal().presents_, 2u);
    EXPECT_EQ(pc.Terminal().presented_[0], 'K');
    EXPECT_EQ(pc.Terminal().presented_at_ns_, key ? before : drawn_ns + kFrameNs);
  }
}

TEST(PcIdleTest, WhatTheProgramDrawsBetweenTwoWaitsIsDrawnWholeAtTheSecond) {
  // After the wait that ends a frame the program takes in what came and
  // draws it, with port accesses in between (the receive service, the
  // ring): nothing is drawn in the middle of that, all at its next wait.
  ScriptedMachine pc;
  pc.SetAutoAdvanceNs(0);
  PcMachine& m = pc.Machine();
  AttachFakeDevice(m);
  m.Video().WriteByte(0xB800, 0, 'S');
  KeyWait(m);  // drawn, then the frame's wait
  ASSERT_EQ(pc.Terminal().presents_, 1u);
  pc.AdvanceNs(1'000);
  m.Video().WriteByte(0xB800, 0, 'A');
  for (int i = 0; i < 256; ++i) m.In(0x3F8 + static_cast<uint16_t>(i % 8));
  m.Video().WriteByte(0xB800, 2, 'B');
  EXPECT_EQ(pc.Terminal().presents_, 1u) << "drawn in the middle of the work";
  KeyWait(m);
  EXPECT_EQ(pc.Terminal().presents_, 2u);
  EXPECT_EQ(pc.Terminal().presented_[0], 'A');
  EXPECT_EQ(pc.Terminal().presented_[2], 'B');
}

// Raises nothing; has an event every period_ns and counts its Advances.
class TickingDevice final : public platform::pc::IoDevice {
 public:
  TickingDevice(uint64_t first_ns, uint64_t every_ns) : next_ns(first_ns), period_ns(every_ns) {}
  uint8_t Read(uint16_t) override { return 0; }
  void Write(uint16_t, uint8_t) override {}
  void Advance(uint64_t now_ns) override {
    ++advances;
    while (next_ns <= now_ns) next_ns += period_ns;
  }
  uint64_t NextEventNs() const override { return next_ns; }

  uint64_t next_ns;
  uint64_t period_ns;
  int advances = 0;
};

TEST(PcCatchUpTest, ALongAbsencePassesAsOneStepAndTheStepsAreBounded) {
  struct Case {
    uint64_t period_ns;
    uint64_t absent_ns;  // time without a platform call
    int advances;        // what the catch-up after it gives the device
    bool cut_short;      // events before now are left for later
  };
  const Case cases[] = {
      // 100 events in 1 s: those older than the span pass in one step, then
      // one step per event inside the span; the last is at now.
      {10'000'000, 1'000'000'000,
       1 + static_cast<int>((platform::kMaxCatchUpSpanNs + 9'999'999) / 10'000'000 - 1) + 1, false},
      // 30,000 events in 30 ms: no more steps than the bound.
      {1'000, 30'000'000, static_cast<int>(platform::kMaxCatchUpSteps), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period_ns);
    ScriptedMachine pc;
    pc.SetAutoAdvanceNs(0);
    PcMachine& m = pc.Machine();
    auto device = std::make_unique<TickingDevice>(pc.NowNs() + c.period_ns, c.period_ns);
    TickingDevice* raw = device.get();
    m.AttachDevice(0x3F8, 4, std::move(device));
    m.Service();
    raw->advances = 0;
    pc.AdvanceNs(c.absent_ns);
    EXPECT_EQ(raw->advances, c.advances);
    EXPECT_EQ(raw->NextEventNs() <= pc.NowNs(), c.cut_short);
    // A key wait after a catch-up that was cut short does not sleep.
    const uint64_t waits = pc.Waits();
    KeyWait(m);
    EXPECT_EQ(pc.Waits() == waits, c.cut_short);
  }
}

TEST(PcScreenTest, BusyProgramIsPresentedAtTheDrawRate) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  pc.SetAutoAdvanceNs(1'000'000);  // every clock read: 1 ms later
  const uint64_t start = pc.NowNs();
  // Drawing and polling, never a key read, for a tenth of a second.
  for (int i = 0; pc.NowNs() - start < 100'000'000 && i < 1'000'000; ++i) {
    m.Video().WriteByte(0xB800, static_cast<uint16_t>((i % 2000) * 2), 'a');
    m.In(0x80);
  }
  const uint64_t elapsed = pc.NowNs() - start;
  ASSERT_GT(elapsed, 60'000'000u);
  EXPECT_GE(pc.Terminal().presents_, 2u) << "a busy program must still be shown";
  EXPECT_LE(pc.Terminal().presents_, elapsed / platform::kFrameNs + 1)
      << "presented more often than the draw rate";
}

// A busy wait sleeps until the device's next event or the next tick, but
// no later than a late wake's allowance before the device runs out of
// queued work, and no longer than the busy cap.
TEST(PcIdleTest, BusyWaitWakesAtTheNextEventBeforeTheDeviceRunsDry) {
  constexpr uint64_t kUs = 1'000;
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t next_event;  // from the start of the wait
    uint64_t drained;
    uint64_t slept;
  };
  const Case cases[] = {
      {300 * kUs, kNever, 300 * kUs},
      {5'000 * kUs, kNever, platform::kBusyWaitMaxNs},
      {1'000 * kUs, 500 * kUs, 500 * kUs - platform::kLateWakeNs},
      {1'000 * kUs, 50 * kUs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.next_event << " " << c.drained);
    ScriptedMachine pc;
    pc.SetAutoAdvanceNs(0);  // only the sleeps move the clock
    FakeDevice* device = AttachFakeDevice(pc.Machine());
    const uint64_t start = pc.NowNs();
    device->raise_at_ns = start + c.next_event;
    device->drained_at_ns = c.drained == kNever ? kNever : start + c.drained;
    for (int i = 0; i < 100; ++i) pc.Machine().In(0x3FD);
    EXPECT_EQ(pc.NowNs(), start) << "a register poll slept by itself";
    BusyWait(pc.Machine());
    EXPECT_EQ(pc.NowNs() - start, c.slept);
  }
  // With nothing due, the next tick ends the wait.
  ScriptedMachine pc;
  pc.SetAutoAdvanceNs(0);
  pc.AdvanceNs(platform::pc::NsOfTick(1) - 200 * kUs);
  const uint32_t ticks = pc.Machine().Ticks();
  BusyWait(pc.Machine());
  EXPECT_EQ(pc.Machine().Ticks(), ticks + 1);
  EXPECT_EQ(pc.NowNs() - pc.Machine().StartNs(), platform::pc::NsOfTick(1));
}

TEST(PcMemoryTest, BlocksAreDistinctStableAndFailOnRequest) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  const uint16_t a = m.AllocateParagraphs(33);
  const uint16_t b = m.AllocateParagraphs(1);
  const uint16_t empty = m.AllocateParagraphs(0);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_NE(empty, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, empty);
  EXPECT_GE(b, a + 33) << "blocks overlap";
  uint8_t* bytes = m.BlockBytes(a);
  ASSERT_NE(bytes, nullptr);
  bytes[33 * 16 - 1] = 0xAB;
  EXPECT_EQ(m.BlockBytes(a)[33 * 16 - 1], 0xAB);

  uint8_t* b_bytes = m.BlockBytes(b);
  m.FreeParagraphs(a);
  EXPECT_EQ(m.BlockBytes(a), nullptr);
  m.FreeParagraphs(0x1234);                     // unknown: ignored
  const uint16_t c = m.AllocateParagraphs(40);  // does not fit where a was
  EXPECT_TRUE(c >= b + 1 || c + 40 <= b) << "new block overlaps a live one";
  EXPECT_EQ(m.BlockBytes(b), b_bytes) << "a live block moved";

  pc.Machine().FailNextAllocations(1);
  EXPECT_EQ(m.AllocateParagraphs(4), 0);
  EXPECT_NE(m.AllocateParagraphs(4), 0);

  pc.Machine().SetAllocationLimit(100);
  EXPECT_EQ(m.AllocateParagraphs(200), 0);
  EXPECT_EQ(m.AllocateParagraphs(0xFFFF), 0);
}

TEST(PcProgramEndTest, RoutinesRunOnceLatestFirstThenTheHook) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  end_order.clear();
  int hooked = -1;
  m.SetEndHook([&](int code) { hooked = code; });
  m.AtEnd(EndA);
  m.AtEnd(EndB);
  m.AtEnd(EndA);
  m.End(3);
  EXPECT_EQ(end_order, (std::vector<int>{2, 1}));
  EXPECT_EQ(hooked, 3);
  EXPECT_TRUE(pc.Ended());
  EXPECT_EQ(pc.ExitCode(), 3);
  m.RunEndRoutines();
  EXPECT_EQ(end_order.size(), 2u);
}

TEST(ScriptedMachineTest, InstallsItselfAndPutsThePreviousMachineBack) {
  const platform::Machine before = platform::Pc();
  {
    ScriptedMachine outer;
    EXPECT_EQ(platform::Pc().hardware, &outer.Machine());
    {
      ScriptedMachine inner;
      EXPECT_EQ(platform::Pc().keyboard, &inner.Machine().KeyboardPart());
      EXPECT_EQ(platform::Pc().files, nullptr);
    }
    EXPECT_EQ(platform::Pc().hardware, &outer.Machine());
    platform::Pc().console->Beep();
    EXPECT_EQ(outer.BeepCount(), 1);
  }
  EXPECT_EQ(platform::Pc().hardware, before.hardware);
}

}  // namespace
}  // namespace porteye::testing
