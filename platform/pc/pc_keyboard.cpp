#include "platform/pc/pc_keyboard.h"

namespace porteye::platform::pc {

KeyString PcKeyboard::ReadKey() {
  scheduler_.ProgramTurn();
  scheduler_.CatchUp();
  DecodedKey key;
  const bool got = terminal_.NextKey(key);
  // The mode follows the terminal where the program looks for it: at its
  // key loop, before it draws again.
  video_.FollowTerminal();
  if (!got) return KeyString();
  shift_flags_ = static_cast<uint8_t>((shift_flags_ & ~(kKbLeftShift | kKbRightShift)) |
                                      (key.shift ? kKbLeftShift : 0));
  video_.NoteKeyRead();
  return key.key;
}

}  // namespace porteye::platform::pc
