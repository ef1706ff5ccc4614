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
  Config.CaptureLog = 0;
  Settings.PortSettings.logging = 0;
}

}  // namespace

void OpenCaptureLog() {
  if (Config.CaptureLog > 0) {
    FileClose(Config.CaptureLog);
    Config.CaptureLog = 0;
  }
  if (Settings.PortSettings.logging != 1) return;
  if (FileExists(kCaptureLogName) == 0) FileCreate(kCaptureLogName);
  if (DosError()) {
    GiveUpLog();
    return;
  }
  FileOpen(kCaptureLogName, Config.CaptureLog);
  if (DosError()) {
    GiveUpLog();
    return;
  }
  // A log too long for a 32-bit length fails here and is not appended to.
  const uint32_t size = FileSize(Config.CaptureLog);
  if (!DosError()) FileSeek(Config.CaptureLog, size);
  if (DosError()) {
    platform::Pc().console->Beep();
    Settings.PortSettings.logging = 0;
    FileClose(Config.CaptureLog);
    Config.CaptureLog = 0;
  }
}

void LogReceivedBytes(const std::string& bytes) {
  if (Settings.PortSettings.logging == 0 || bytes.empty()) return;
  FilePut(Config.CaptureLog, bytes);
  if (DosError()) Settings.PortSettings.logging = 0;
}

void CheckCaptureLog() {
  if (Settings.PortSettings.logging == 0) return;
  FileCheckOutput(Config.CaptureLog);
  if (DosError()) Settings.PortSettings.logging = 0;
}

}  // namespace porteye
