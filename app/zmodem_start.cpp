#include "app/zmodem_start.h"

namespace porteye {

size_t ZmodemStartDetector::Feed(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == kHeader[matched_]) {
      ++matched_;
    } else if (byte == '*') {
      // "***" still ends in a header's start: it is "**" so far at most.
      matched_ = matched_ >= 1 && matched_ <= 2 ? matched_ : 1;
    } else {
      matched_ = 0;
    }
    if (matched_ == kHeader.size()) {
      matched_ = 0;
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace porteye
