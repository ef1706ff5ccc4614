#include "config/file_services.h"

#include <algorithm>

#include "config/dos_errors.h"
#include "platform/machine.h"

namespace porteye {

namespace {

using platform::DosResult;
using platform::SeekFrom;

inline constexpr uint16_t kArchive = 0x20;
inline constexpr uint16_t kSearchMask = 0x27;  // normal, read-only, hidden, system, archived
inline constexpr uint8_t kReadOnly = 0;
inline constexpr uint8_t kReadWrite = 2;
inline constexpr int16_t kLastStandardHandle = 4;
inline constexpr size_t kMaxBufferLength = 32767;

platform::Files& Dos() { return *platform::Pc().files; }

// A name the system may hand to DOS: 1 to kMaxFileName characters, copied into
// NameBuffer; anything else records a bad file name.
bool TakeName(const std::string& name) {
  if (name.empty() || name.size() > kMaxFileName) {
    RecordCondition(kConditionBadFileName);
    return false;
  }
  DosErrors.NameBuffer = name;
  return true;
}

uint16_t Length(const std::string& text) {
  return static_cast<uint16_t>(std::min(text.size(), kMaxBufferLength));
}

uint16_t AsDosHandle(int16_t handle) { return static_cast<uint16_t>(handle); }

// The service bodies: each returns from the point of failure, which is the
// service's failure exit when a call met a critical error.

int16_t ExistsBody(const std::string& name) {
  if (!TakeName(name)) return 0;
  if (GuardedDosCall([] {
        Dos().SetTransferArea(DosErrors.SearchArea.data(),
                              static_cast<uint16_t>(DosErrors.SearchArea.size()));
        return DosResult{};
      }).critical) {
    return 0;
  }
  const GuardedOutcome found =
      GuardedDosCall([] { return Dos().FindFirst(DosErrors.NameBuffer, kSearchMask); });
  if (found.critical) return 0;
  if (!found.result.carry) return -1;
  if (found.result.ax != kDosFileNotFound) RecordCondition(found.result.ax);
  return 0;
}

void CreateBody(const std::string& name) {
  if (!TakeName(name)) return;
  const GuardedOutcome created =
      GuardedDosCall([] { return Dos().Create(DosErrors.NameBuffer, kArchive); });
  if (created.critical) return;
  if (created.result.carry) {
    const Refinement refined = RefineCreateDenied(created.result.ax);
    if (!refined.critical) RecordCondition(refined.code);
    return;
  }
  const uint16_t handle = created.result.ax;
  GuardedDosCall([handle] { return Dos().Close(handle); });
}

void DeleteBody(const std::string& name) {
  if (!TakeName(name)) return;
  const GuardedOutcome deleted = GuardedDosCall([] { return Dos().Delete(DosErrors.NameBuffer); });
  if (deleted.critical) return;
  if (deleted.result.carry) RecordCondition(deleted.result.ax);
}

void OpenBody(const std::string& name, uint8_t access, int16_t& handle) {
  handle = -1;
  if (!TakeName(name)) return;
  const GuardedOutcome opened =
      GuardedDosCall([access] { return Dos().Open(DosErrors.NameBuffer, access); });
  if (opened.critical) return;
  if (opened.result.carry) {
    const Refinement refined = RefineOpenDenied(opened.result.ax);
    if (!refined.critical) RecordCondition(refined.code);
    return;
  }
  handle = static_cast<int16_t>(opened.result.ax);
}

void CloseBody(int16_t handle) {
  if (handle >= 0 && handle <= kLastStandardHandle) {
    RecordCondition(kConditionInvalidHandle);
    return;
  }
  const GuardedOutcome closed =
      GuardedDosCall([handle] { return Dos().Close(AsDosHandle(handle)); });
  if (closed.critical) return;
  if (closed.result.carry) RecordCondition(closed.result.ax);
}

void GetBody(int16_t handle, std::string& buffer) {
  if (buffer.empty()) {
    RecordCondition(kConditionEmptyBuffer);
    return;
  }
  const uint16_t wanted = Length(buffer);
  const GuardedOutcome read = GuardedDosCall([handle, &buffer, wanted] {
    return Dos().Read(AsDosHandle(handle), reinterpret_cast<uint8_t*>(buffer.data()), wanted);
  });
  if (read.critical) return;
  if (read.result.carry) {
    RecordCondition(read.result.ax);
    return;
  }
  if (read.result.ax < wanted) RecordCondition(kConditionEndOfFile);
}

bool MoveBy(int16_t handle, int32_t move) {
  if (move == 0) return true;
  const GuardedOutcome moved = GuardedDosCall([handle, move] {
    return Dos().Seek(AsDosHandle(handle), static_cast<uint32_t>(move), SeekFrom::kCurrent);
  });
  if (moved.critical) return false;
  if (moved.result.carry) {
    RecordCondition(moved.result.ax);
    return false;
  }
  return true;
}

// Puts the file at the start of the line after the line end at stop of the
// count bytes read: behind the LF of a CR LF, else behind the one byte. A
// CR that was the last byte read has the byte after it read to see whether
// it is the LF. False when a call failed (condition recorded).
bool BackToNextLine(int16_t handle, const std::string& buffer, size_t stop, uint16_t count) {
  size_t next = stop + 1;
  if (buffer[stop] == '\r' && next < count && buffer[next] == '\n') ++next;
  if (!MoveBy(handle, static_cast<int32_t>(next) - static_cast<int32_t>(count))) return false;
  if (buffer[stop] != '\r' || next < count) return true;
  uint8_t after = 0;
  const GuardedOutcome peeked =
      GuardedDosCall([handle, &after] { return Dos().Read(AsDosHandle(handle), &after, 1); });
  if (peeked.critical) return false;
  if (peeked.result.carry) {
    RecordCondition(peeked.result.ax);
    return false;
  }
  return peeked.result.ax == 0 || after == '\n' || MoveBy(handle, -1);
}

std::string ReadLineBody(int16_t handle, std::string& buffer) {
  if (buffer.empty()) {
    RecordCondition(kConditionEmptyBuffer);
    return {};
  }
  const uint16_t wanted = Length(buffer);
  const GuardedOutcome read = GuardedDosCall([handle, &buffer, wanted] {
    return Dos().Read(AsDosHandle(handle), reinterpret_cast<uint8_t*>(buffer.data()), wanted);
  });
  if (read.critical) return {};
  if (read.result.carry) {
    RecordCondition(read.result.ax);
    return {};
  }
  const uint16_t count = read.result.ax;
  if (count == 0) {
    RecordCondition(kConditionEndOfFile);
    return {};
  }
  const uint16_t short_read = count < wanted ? count : 0;

  // A line ends at CR LF, LF or CR alike, so that a file an editor wrote
  // with its own line ends reads as the file the program wrote.
  const size_t stop = buffer.find_first_of("\r\n");
  const bool line_end = stop != std::string::npos && stop < count;
  std::string line = buffer.substr(0, line_end ? stop : count);
  if (line_end && !BackToNextLine(handle, buffer, stop, count)) return line;
  if (!line.empty() && static_cast<uint8_t>(line.back()) == 0x1A) line.pop_back();
  if (!line_end && short_read == 0) RecordCondition(kConditionEmptyBuffer);
  return line;
}

size_t PutBody(int16_t handle, const std::string& text) {
  if (text.empty()) {
    RecordCondition(kConditionEmptyBuffer);
    return 0;
  }
  // A DOS write takes at most a buffer's length: a longer text goes in
  // pieces, each from where the one before ended.
  struct Piece {
    const uint8_t* bytes;
    uint16_t length;
  };
  size_t done = 0;
  while (done < text.size()) {
    const Piece piece{reinterpret_cast<const uint8_t*>(text.data()) + done,
                      static_cast<uint16_t>(std::min(text.size() - done, kMaxBufferLength))};
    // Two captures: the call fits in the std::function itself, with no heap
    // block per write (the log writes one byte at a time).
    const GuardedOutcome written = GuardedDosCall(
        [handle, &piece] { return Dos().Write(AsDosHandle(handle), piece.bytes, piece.length); });
    if (written.critical) return done;
    if (written.result.carry) {
      RecordCondition(written.result.ax);
      return done;
    }
    done += written.result.ax;
    // A short count is a full disk: the rest is not tried.
    if (written.result.ax < piece.length) {
      RecordCondition(kConditionDiskFull);
      return done;
    }
  }
  return done;
}

void CheckOutputBody(int16_t handle) {
  const GuardedOutcome status =
      GuardedDosCall([handle] { return Dos().OutputStatus(AsDosHandle(handle)); });
  if (status.critical) return;
  if (status.result.carry) {
    RecordCondition(status.result.ax);
    return;
  }
  if (status.result.ax == 0) RecordCondition(kConditionDiskFull);
}

void SeekBody(int16_t handle, uint32_t position) {
  if (handle == 0) {
    RecordCondition(kConditionInvalidHandle);
    return;
  }
  const GuardedOutcome moved = GuardedDosCall(
      [handle, position] { return Dos().Seek(AsDosHandle(handle), position, SeekFrom::kStart); });
  if (moved.critical) return;
  if (moved.result.carry) RecordCondition(moved.result.ax);
}

uint32_t SizeBody(int16_t handle) {
  const uint16_t dos_handle = AsDosHandle(handle);
  const GuardedOutcome here =
      GuardedDosCall([dos_handle] { return Dos().Seek(dos_handle, 0, SeekFrom::kCurrent); });
  if (here.critical) return kFileSizeFailed;
  if (here.result.carry) {
    RecordCondition(here.result.ax);
    return kFileSizeFailed;
  }
  const GuardedOutcome end =
      GuardedDosCall([dos_handle] { return Dos().Seek(dos_handle, 0, SeekFrom::kEnd); });
  if (end.critical) return kFileSizeFailed;
  if (end.result.carry) {
    RecordCondition(end.result.ax);
    return kFileSizeFailed;
  }
  const uint32_t saved = here.result.value;
  const GuardedOutcome back = GuardedDosCall(
      [dos_handle, saved] { return Dos().Seek(dos_handle, saved, SeekFrom::kStart); });
  if (back.critical) return kFileSizeFailed;
  if (back.result.carry) {
    RecordCondition(back.result.ax);
    return kFileSizeFailed;
  }
  return end.result.value;
}

void RenameBody(const std::string& from, const std::string& to) {
  if (!TakeName(to) || !TakeName(from)) return;
  const GuardedOutcome renamed =
      GuardedDosCall([&to] { return Dos().Rename(DosErrors.NameBuffer, to); });
  if (renamed.critical) return;
  if (renamed.result.carry) RecordCondition(renamed.result.ax);
}

std::vector<platform::FolderEntry> ListFolderBody(const std::string& folder,
                                                  const std::string& prefix) {
  std::vector<platform::FolderEntry> entries;
  if (!TakeName(folder)) return entries;
  const GuardedOutcome listed = GuardedDosCall(
      [&prefix, &entries] { return Dos().ListFolder(DosErrors.NameBuffer, prefix, entries); });
  if (listed.critical) return {};
  if (listed.result.carry) RecordCondition(listed.result.ax);
  return entries;
}

}  // namespace

int16_t FileExists(const std::string& name) {
  EnterFileService();
  const int16_t found = ExistsBody(name);
  LeaveFileService();
  return found;
}

void FileCreate(const std::string& name) {
  EnterFileService();
  CreateBody(name);
  LeaveFileService();
}

void FileDelete(const std::string& name) {
  EnterFileService();
  DeleteBody(name);
  LeaveFileService();
}

void FileOpen(const std::string& name, int16_t& handle) {
  EnterFileService();
  OpenBody(name, kReadWrite, handle);
  LeaveFileService();
}

void FileOpenForReading(const std::string& name, int16_t& handle) {
  EnterFileService();
  OpenBody(name, kReadOnly, handle);
  LeaveFileService();
}

void FileClose(int16_t handle) {
  EnterFileService();
  CloseBody(handle);
  LeaveFileService();
}

void FileGet(int16_t handle, std::string& buffer) {
  EnterFileService();
  GetBody(handle, buffer);
  LeaveFileService();
}

std::string FileReadLine(int16_t handle, std::string& buffer) {
  EnterFileService();
  std::string line = ReadLineBody(handle, buffer);
  LeaveFileService();
  return line;
}

size_t FilePut(int16_t handle, const std::string& text) {
  EnterFileService();
  const size_t written = PutBody(handle, text);
  LeaveFileService();
  return written;
}

void FileCheckOutput(int16_t handle) {
  EnterFileService();
  CheckOutputBody(handle);
  LeaveFileService();
}

void FileSeek(int16_t handle, uint32_t position) {
  EnterFileService();
  SeekBody(handle, position);
  LeaveFileService();
}

uint32_t FileSize(int16_t handle) {
  EnterFileService();
  const uint32_t size = SizeBody(handle);
  LeaveFileService();
  return size;
}

void FileRename(const std::string& from, const std::string& to) {
  EnterFileService();
  RenameBody(from, to);
  LeaveFileService();
}

std::vector<platform::FolderEntry> FileListFolder(const std::string& folder,
                                                  const std::string& prefix) {
  EnterFileService();
  std::vector<platform::FolderEntry> entries = ListFolderBody(folder, prefix);
  LeaveFileService();
  return entries;
}

}  // namespace porteye
