#include "config/capture_log.h"

#include <string>

#include "config/config_state.h"
#include "config/dos_errors.h"
#include "config/file_services.h"
#include "platform/machine.h"
#include "shared/settings.h"

namespace porteye {

namespace {

void GiveUpLog() {
  platform::Pc().console->Beep();
  CaptureLog = 0;
  PortSettings.logging = 0;
}

}  // namespace

void OpenCaptureLog() {
  if (CaptureLog > 0) {
    FileClose(CaptureLog);
    CaptureLog = 0;
  }
  if (PortSettings.logging != 1) return;
  if (FileExists(kCaptureLogName) == 0) FileCreate(kCaptureLogName);
  if (DosError()) {
    GiveUpLog();
    return;
  }
  FileOpen(kCaptureLogName, CaptureLog);
  if (DosError()) {
    GiveUpLog();
    return;
  }
  // A log too long for a 32-bit length fails here and is not appended to.
  const uint32_t size = FileSize(CaptureLog);
  if (!DosError()) FileSeek(CaptureLog, size);
  if (DosError()) {
    platform::Pc().console->Beep();
    PortSettings.logging = 0;
    FileClose(CaptureLog);
    CaptureLog = 0;
  }
}

void LogReceivedByte(uint8_t byte) {
  if (PortSettings.logging == 0) return;
  FilePut(CaptureLog, std::string(1, static_cast<char>(byte)));
  if (DosError()) PortSettings.logging = 0;
}

}  // namespace porteye
