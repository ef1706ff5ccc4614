// The PC's keyboard: keys from the terminal as the BIOS gives them, and the
// Shift flags of the BIOS data area. A key read lets the devices catch up
// first, as every platform call does; it never waits.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "platform/pc/bridges.h"
#include "platform/pc/pc_video.h"
#include "platform/pc/scheduler.h"

namespace porteye::platform::pc {

class PcKeyboard final : public Keyboard {
 public:
  PcKeyboard(TerminalBridge& terminal, Scheduler& scheduler, PcVideo& video)
      : terminal_(terminal), scheduler_(scheduler), video_(video) {}

  KeyString ReadKey() override;
  uint8_t ShiftFlags() override { return shift_flags_; }
  void SetShiftFlagByte(uint8_t flags) { shift_flags_ = flags; }

 private:
  TerminalBridge& terminal_;
  Scheduler& scheduler_;
  PcVideo& video_;
  uint8_t shift_flags_ = 0;
};

}  // namespace porteye::platform::pc
