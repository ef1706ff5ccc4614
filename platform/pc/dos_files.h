// The DOS handle file services over POSIX files in one directory (the
// current drive and directory of the PC). Names are not case-sensitive: a
// name matches an existing file in any case, a new file is created under the
// name as given. A file without write permission is read-only (attribute
// bit 0) for everyone: writing to it is refused with access denied.
// Only regular files are files. The services look at each entry itself,
// never at what a link points to: a link (dangling or not), FIFO, device or
// socket shows as a read-only file of length 0, and opening, creating over,
// deleting or renaming over it is refused with access denied (5). Files are
// opened without following a link and without waiting on a FIFO, and the
// entry opened is checked again, so one swapped in meanwhile is refused too.
// Failures that DOS reports through interrupt 24h (a read-only file system
// as a write-protected disk, an I/O error as a general failure, a lock
// conflict as a sharing or lock violation) first call the routine in vector
// 24h with the critical-error code in DI.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/files.h"
#include "platform/types.h"

namespace porteye::platform::pc {

// Runs the routine in an interrupt vector, as a software INT does
// (PcMachine::CallInterrupt).
using InterruptCaller = std::function<void(uint8_t vector, InterruptFrame& frame)>;

// DOS codes the model reports.
inline constexpr uint16_t kDosWriteProtectFailure = 0x13;
inline constexpr uint16_t kDosFileExists = 0x50;
inline constexpr uint16_t kDosFailOnInt24 = 0x53;

// Critical-error codes passed in DI.
inline constexpr uint8_t kCriticalWriteProtected = 0x00;
inline constexpr uint8_t kCriticalNotReady = 0x02;
inline constexpr uint8_t kCriticalGeneralFailure = 0x0C;

// The one table from host errno values to DOS error codes.
uint16_t DosCodeForErrno(int error);

// How a host failure reaches the program.
struct HostFailure {
  bool critical = false;        // through interrupt 24h
  uint8_t critical_code = 0;    // DI when critical
  uint16_t dos_code = 0;        // AX of the failed call
  uint16_t extended_error = 0;  // what function 59h answers afterwards
};
HostFailure ClassifyErrno(int error);

class DosFiles : public Files {
 public:
  // directory: the current directory of the PC ("." on the host).
  DosFiles(std::string directory, InterruptCaller call_interrupt);
  ~DosFiles() override;
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  void SetTransferArea(uint8_t* area, uint16_t length) override;
  DosResult FindFirst(const std::string& name, uint16_t attributes) override;
  DosResult Create(const std::string& name, uint16_t attributes) override;
  DosResult CreateNew(const std::string& name, uint16_t attributes) override;
  DosResult Open(const std::string& name, uint8_t access) override;
  DosResult Close(uint16_t handle) override;
  DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) override;
  DosResult Seek(uint16_t handle, uint32_t offset, SeekFrom from) override;
  DosResult Delete(const std::string& name) override;
  DosResult Rename(const std::string& from, const std::string& to) override;
  DosResult GetAttributes(const std::string& name) override;
  uint16_t ExtendedError() override;
  uint8_t Version() override;

  // The first DOS handle given to a file, and how many may be open.
  static constexpr uint16_t kFirstHandle = 5;
  static constexpr uint16_t kMaxHandles = 20;

 private:
  struct OpenFile {
    int fd = -1;
    bool write_protected = false;  // opened read-only on a read-only file system
    bool written = false;          // flushed to the disk when closed
  };
  struct Resolved {
    std::string path;     // host path to use
    bool exists = false;  // the final component names an existing entry
    bool parent_ok = true;
  };

  Resolved Resolve(const std::string& name) const;
  DosResult Fail(int error);
  DosResult FailCode(uint16_t code, uint16_t extended);
  DosResult CreateCommon(const std::string& name, uint16_t attributes, bool exclusive);
  int AllocateHandle(int fd, bool write_protected);

  std::string directory_;
  InterruptCaller call_interrupt_;
  std::map<uint16_t, OpenFile> handles_;
  uint8_t* transfer_area_ = nullptr;
  uint16_t transfer_length_ = 0;
  uint16_t extended_error_ = 0;
};

}  // namespace porteye::platform::pc
