// The start of a ZMODEM send in the received bytes: the sender's ZRQINIT
// header in hex form, "**" ZDLE "B00", which sz sends first. Found across
// the pieces the bytes arrive in.
#pragma once

#include <cstddef>
#include <string_view>

namespace porteye {

class ZmodemStartDetector {
 public:
  static constexpr std::string_view kHeader =
      "**\x18"
      "B00";

  // Looks at the next bytes; returns the index just past the header's last
  // byte when the header ends among them, else npos. The bytes of the
  // header before that index may have come in earlier pieces.
  size_t Feed(std::string_view bytes);
  void Reset() { matched_ = 0; }

 private:
  size_t matched_ = 0;  // the header's bytes seen so far
};

}  // namespace porteye
