// Text from outside (sysfs attributes, process names) made safe to print on
// a terminal.
#pragma once

#include <string>
#include <string_view>

namespace porteye::platform::host {

// The text with every control character (C0, DEL and C1, U+0080 to U+009F)
// and every byte that is not part of well-formed UTF-8 replaced by '?'.
std::string PrintableText(std::string_view text);

}  // namespace porteye::platform::host
