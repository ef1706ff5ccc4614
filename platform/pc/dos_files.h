// The DOS handle file services over the host's files (HostFiles, which the
// host bridge implements over Linux's calls). The PC's one drive, C, is
// the host's file system: its root is the host's "/", and its current
// directory is the directory porteye was started in, where a name without
// a leading "/" is looked up (porteye.ini, PORTEYE.LOG). A leading "~/"
// stands for the home folder when one is set (SetHomeFolder).
// A name beginning with "/" is a host path and reaches the host byte for
// byte. In other names "\" separates folders as "/" does, a drive "C:" may
// lead, and an entry of the current directory (or below it) matches its
// name in any case, an exact match first; a new file is created under the
// name as given. Once a name leaves the current directory (the root, or a
// ".." on the way) its entries are matched exactly.
// A file without write permission is read-only (attribute bit 0) for
// everyone: writing to it is refused with access denied.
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
//
// Writes go behind, as DOS's own buffers took them: the bytes of a handle
// collect in its buffer and reach the file when it holds kWriteBehindBytes,
// when its first byte is kWriteBehindAgeNs old (at the next write, or when
// the machine calls WriteBehind), before any read, seek or close of the
// handle, and when the program ends (CloseAll). A failure to write a buffer
// that no call was waiting for is kept and reported by the handle's next
// Write, OutputStatus or Close. What a kill or a power cut takes is the
// bytes of the last kWriteBehindAgeNs at most.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/pc/bridges.h"
#include "platform/pc/host_files.h"
#include "platform/timing.h"
#include "platform/types.h"

namespace porteye::platform::pc {

// Runs the routine in an interrupt vector, as a software INT does
// (PcMachine::CallInterrupt).
using InterruptCaller = std::function<void(uint8_t vector, InterruptFrame& frame)>;

// DOS codes the model reports.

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
  // host: the file system the drive is on; directory: the current
  // directory of the PC ("." on the host); time stamps the first byte of a
  // buffer (without one, a buffer is due at once: at the next write or
  // WriteBehind).
  DosFiles(HostFiles& host, std::string directory, InterruptCaller call_interrupt,
           TimeSource* time = nullptr);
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
  DosResult OutputStatus(uint16_t handle) override;
  DosResult Seek(uint16_t handle, uint32_t offset, SeekFrom from) override;
  DosResult Delete(const std::string& name) override;
  DosResult Rename(const std::string& from, const std::string& to) override;
  DosResult GetAttributes(const std::string& name) override;
  DosResult ListFolder(const std::string& folder, const std::string& prefix,
                       std::vector<FolderEntry>& entries) override;
  uint16_t ExtendedError() override;
  uint8_t Version() override;

  // The folder a leading "~/" of a name stands for; empty: none, and such a
  // name is taken as it is.
  void SetHomeFolder(std::string home) { home_ = std::move(home); }

  // When the oldest buffered byte is due to be written; kNothingBehind when
  // every buffer is empty.
  uint64_t WriteBehindDueNs() const { return due_ns_; }
  // Writes every buffer whose first byte is due by now_ns.
  void WriteBehind(uint64_t now_ns);
  // The program ends: every buffer written and every handle closed, as DOS
  // closes the files of a program that terminates.
  void CloseAll();

  static constexpr uint64_t kNothingBehind = UINT64_MAX;
  static constexpr size_t kWriteBehindBytes = 4096;
  static constexpr uint64_t kWriteBehindAgeNs = platform::kWriteBehindAgeNs;

  // The first DOS handle given to a file, and how many may be open.
  static constexpr uint16_t kFirstHandle = 5;
  static constexpr uint16_t kMaxHandles = 20;

 private:
  struct OpenFile {
    int fd = -1;                   // the host's descriptor
    bool write_protected = false;  // opened read-only on a read-only file system
    bool written = false;          // flushed to the disk when closed
    std::vector<uint8_t> behind;   // bytes written behind, not yet in the file
    uint64_t first_ns = 0;         // when the first of them came
    int64_t position = -1;         // the descriptor's offset, -1 until known
    int failed = 0;                // errno of a write behind that no call has reported yet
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
  // Writes the handle's buffer out; 0, or the errno of the failure (ENOSPC
  // for a short write). The buffer is empty afterwards either way.
  int WriteOut(OpenFile& file);
  // WriteOut before a read, seek or close; a failure is kept for the
  // handle's next report.
  void WriteOutKept(OpenFile& file);
  // The failure kept for the handle, as its write reports it (a full disk
  // gives a short count of 0); cleared once reported.
  DosResult TakeFailure(OpenFile& file);
  void UpdateDue();

  HostFiles& host_;
  std::string directory_;
  std::string home_;
  InterruptCaller call_interrupt_;
  TimeSource* time_ = nullptr;
  uint64_t due_ns_ = kNothingBehind;
  std::map<uint16_t, OpenFile> handles_;
  uint8_t* transfer_area_ = nullptr;
  uint16_t transfer_length_ = 0;
  uint16_t extended_error_ = 0;
};

}  // namespace porteye::platform::pc
