// Files: the MS-DOS handle file services. Every call either succeeds or
// fails with a DOS error code (carry set, code in AX). A failure that DOS
// reports through interrupt 24h first calls the routine in vector 24h with
// the critical-error code in the low byte of DI; it answers in AL
// (0 ignore, 1 retry, 2 abort, 3 fail). After "ignore" the call returns and
// its outcome is whatever DOS made of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porteye::platform {

// The DOS error codes the file services answer with (AX after a failed
// call; INT 21h AH=59h gives the same numbers as extended errors).
inline constexpr uint16_t kDosInvalidFunction = 0x01;
inline constexpr uint16_t kDosFileNotFound = 0x02;
inline constexpr uint16_t kDosPathNotFound = 0x03;
inline constexpr uint16_t kDosTooManyOpen = 0x04;
inline constexpr uint16_t kDosAccessDenied = 0x05;
inline constexpr uint16_t kDosBadHandle = 0x06;
inline constexpr uint16_t kDosWriteProtectFailure = 0x13;
inline constexpr uint16_t kDosNotReady = 0x15;
inline constexpr uint16_t kDosGeneralFailure = 0x1F;
inline constexpr uint16_t kDosSharingViolation = 0x20;
inline constexpr uint16_t kDosLockViolation = 0x21;
inline constexpr uint16_t kDosFileExists = 0x50;  // create-new of a taken name
inline constexpr uint16_t kDosFailOnInt24 = 0x53;

struct DosResult {
  bool carry = false;  // true: failed, ax holds the DOS error code
  uint16_t ax = 0;     // the handle, count or error code
  uint32_t value = 0;  // a 32-bit result (new file position of a seek)
};

// One entry of a folder, as ListFolder gives it.
struct FolderEntry {
  std::string name;     // the entry's own name, byte for byte
  bool folder = false;  // a directory, or a link to one
};

enum class SeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

class Files {
 public:
  virtual ~Files() = default;
  // 1Ah: the disk transfer area that FindFirst writes its entry into.
  virtual void SetTransferArea(uint8_t* area, uint16_t length) = 0;
  // 4Eh: first entry matching name under the attribute mask.
  virtual DosResult FindFirst(const std::string& name, uint16_t attributes) = 0;
  // 3Ch: create or truncate; ax = the handle.
  virtual DosResult Create(const std::string& name, uint16_t attributes) = 0;
  // 5Bh: create a new file; fails with 50h (file exists) when the name is
  // taken, so an existing file is never truncated. ax = the handle.
  virtual DosResult CreateNew(const std::string& name, uint16_t attributes) = 0;
  // 3Dh: open an existing file; ax = the handle.
  virtual DosResult Open(const std::string& name, uint8_t access) = 0;
  // 3Eh
  virtual DosResult Close(uint16_t handle) = 0;
  // 3Fh: ax = the count read.
  virtual DosResult Read(uint16_t handle, uint8_t* buffer, uint16_t count) = 0;
  // 40h: ax = the count written; a file ends at FFFFFFFFh at the most, so a
  // write that would go past it gives a short count. Bytes may be written
  // behind: they reach the file a moment later (see the model), and a
  // failure to write them is reported by the next call on the handle.
  virtual DosResult Write(uint16_t handle, const uint8_t* buffer, uint16_t count) = 0;
  // 44h AL=07h, output status: ax = FFh (ready). A write behind the handle
  // that failed since its last write is reported here, as the write would
  // have reported it: carry and the code, or ax = 0 (not ready) when the
  // disk was full.
  virtual DosResult OutputStatus(uint16_t handle) = 0;
  // 42h: offset is the 32-bit value of CX:DX, unsigned (0 to FFFFFFFFh)
  // from the start, signed from the current position or the end; a new
  // position outside 0 to FFFFFFFFh fails and the position stays.
  // value = the new position.
  virtual DosResult Seek(uint16_t handle, uint32_t offset, SeekFrom from) = 0;
  // 41h
  virtual DosResult Delete(const std::string& name) = 0;
  // 56h: rename (same directory); used to put a complete file in place, so
  // an existing file of the new name is replaced unless it is read-only or
  // not a regular file (then access denied).
  virtual DosResult Rename(const std::string& from, const std::string& to) = 0;
  // 43h AL=0: ax = the attributes (bit 0 read-only).
  virtual DosResult GetAttributes(const std::string& name) = 0;
  // 714Eh, 714Fh until no more files, 71A1h: the long-name search of a
  // folder for every entry whose name begins with prefix (byte for byte),
  // "." and ".." left out; entries := those found, in byte order (empty on
  // failure). A name that is not a folder fails with 3 (path not found).
  virtual DosResult ListFolder(const std::string& folder, const std::string& prefix,
                               std::vector<FolderEntry>& entries) = 0;
  // 59h BX=0: the extended error code of the last failure.
  virtual uint16_t ExtendedError() = 0;
  // 30h: the major version number.
  virtual uint8_t Version() = 0;
};

}  // namespace porteye::platform
