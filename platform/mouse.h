// Mouse driver (INT 33h). The vector 33h segment is read through Hardware.
#pragma once

#include <cstdint>

namespace porteye::platform {

class Mouse {
 public:
  virtual ~Mouse() = default;
  // Function 0: AX FFFFh when a driver is installed, else 0.
  virtual uint16_t Reset() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

}  // namespace porteye::platform
