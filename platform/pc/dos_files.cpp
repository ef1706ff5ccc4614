/*
 * Answers DOS file calls on top of HostFiles. A name goes through Resolve, which turns DOS syntax
 * into a host path, and an open file lives in handles_ under a DOS handle number. Write gathers
 * bytes in memory per handle; WriteBehind, a full buffer, or a Read, Seek or Close on the handle
 * sends them to the host, so the owner has to call WriteBehind regularly. An error that turns up
 * after its write was already reported as done is kept and given to a later call. Failures pass
 * through Fail or FailCode, which also record the extended error.
 */
#include "platform/pc/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace porteye::platform::pc {

namespace {

// INT 24h, the DOS critical error handler, which Fail calls.
inline constexpr uint8_t kCriticalVector = 0x24;
inline constexpr uint16_t kAttrReadOnly = 0x01;
inline constexpr uint16_t kAttrDirectory = 0x10;
inline constexpr uint16_t kAttrArchive = 0x20;
inline constexpr uint8_t kVersionMajor = 5;
// Positions and lengths are 32-bit unsigned byte counts.
inline constexpr int64_t kLastPosition = 0xFFFFFFFF;

struct ErrnoCode {
  int error;
  uint16_t code;
};

// Host errors onto DOS error codes. A full disk at create time is what DOS
// reports for a full directory: access denied on a name that does not exist.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, kDosFileNotFound},
    {ENOTDIR, kDosPathNotFound},
    {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},
    {EMFILE, kDosTooManyOpen},
    {ENFILE, kDosTooManyOpen},
    {EACCES, kDosAccessDenied},
    {EPERM, kDosAccessDenied},
    {EISDIR, kDosAccessDenied},
    {ENOSPC, kDosAccessDenied},
    {EDQUOT, kDosAccessDenied},
    {EBUSY, kDosAccessDenied},
    {EBADF, kDosBadHandle},
    {ENOMEM, 0x08},
    {EXDEV, 0x11},
    {EEXIST, kDosFileExists},
};

// The services see each directory entry itself, never what a link points
// at. Only a regular file is a file: a link (dangling or not), FIFO,
// device or socket is an entry nothing may open, write, create over,
// delete or rename over, and shows as a read-only file.
bool IsUsableFile(const HostEntry& entry) { return entry.kind == HostEntry::Kind::kRegular; }

// What is not a regular file counts as read-only, so Create, Delete and Rename need this one test.
bool RefusesWriting(const HostEntry& entry) { return !IsUsableFile(entry) || entry.read_only; }

// A plain file gives 0x20, and a read-only one or a link 0x20 | 0x01 = 0x21.
uint16_t AttributesOf(const HostEntry& entry) {
  if (entry.kind == HostEntry::Kind::kFolder) return kAttrDirectory;
  return static_cast<uint16_t>(kAttrArchive | (RefusesWriting(entry) ? kAttrReadOnly : 0));
}

// An empty dir gives "/name". FindFirst relies on this, as cutting "/x" at its last slash leaves
// an empty folder.
std::string Join(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The entry of dir whose name is name, or with any_case one whose name
// equals it in any case (an exact match first); empty when there is none.
std::string FindEntry(HostFiles& host, const std::string& dir, const std::string& name,
                      bool any_case) {
  HostEntry entry;
  // The exact name is tried first, so with both "A.TXT" and "a.txt" present each can still be
  // reached by its own spelling.
  if (host.Inspect(Join(dir, name), entry) == 0) return name;
  if (!any_case) return {};
  std::vector<std::string> names;
  if (host.ListNames(dir, names) != 0) return {};
  for (const std::string& found : names) {
    if (host.SameNameAnyCase(found, name)) return found;
  }
  return {};
}

DosResult Ok(uint16_t ax = 0, uint32_t value = 0) { return DosResult{false, ax, value}; }

}  // namespace

// An error missing from the table becomes "invalid function". EROFS, EIO and the others that
// ClassifyErrno handles itself do not get here from Fail.
uint16_t DosCodeForErrno(int error) {
  for (const ErrnoCode& entry : kErrnoCodes) {
    if (entry.error == error) return entry.code;
  }
  return kDosInvalidFunction;
}

// Splits errors into critical ones, for which DOS would call INT 24h, and plain ones. A critical
// error has a general result code, and the extended error tells the real cause; for most plain
// errors the two are the same.
HostFailure ClassifyErrno(int error) {
  switch (error) {
    case EROFS:
      return {true, kCriticalWriteProtected, kDosFailOnInt24, kDosWriteProtectFailure};
    case EIO:
      return {true, kCriticalGeneralFailure, kDosFailOnInt24, kDosGeneralFailure};
    case ENOMEDIUM:
      return {true, kCriticalNotReady, kDosFailOnInt24, kDosNotReady};
    case EAGAIN:
    case EDEADLK:
      return {true, kCriticalGeneralFailure, kDosFailOnInt24, kDosLockViolation};
    case ETXTBSY:
      return {false, 0, kDosAccessDenied, kDosSharingViolation};
    default: {
      const uint16_t code = DosCodeForErrno(error);
      return {false, 0, code, code};
    }
  }
}

DosFiles::DosFiles(HostFiles& host, std::string directory, InterruptCaller call_interrupt,
                   TimeSource* time)
    : host_(host),
      directory_(std::move(directory)),
      call_interrupt_(std::move(call_interrupt)),
      time_(time) {}

// Buffered bytes exist only in memory, so they are written before the descriptor closes. No caller
// is left to hear of an error.
DosFiles::~DosFiles() {
  for (auto& [handle, file] : handles_) {
    WriteOut(file);
    host_.Close(file.fd);
  }
}

// Fails with a DOS code already known, without calling the critical error handler.
DosResult DosFiles::FailCode(uint16_t code, uint16_t extended) {
  extended_error_ = extended;
  return DosResult{true, code, 0};
}

DosResult DosFiles::Fail(int error) {
  const HostFailure failure = ClassifyErrno(error);
  // Stored before the interrupt, so a handler that asks for the extended error already gets this
  // one.
  extended_error_ = failure.extended_error;
  if (failure.critical && call_interrupt_) {
    InterruptFrame frame;
    frame.di = failure.critical_code;
    // The handler's answer in frame is not read: the call fails whatever it chose.
    call_interrupt_(kCriticalVector, frame);
  }
  return DosResult{true, failure.dos_code, 0};
}

// Walks the name folder by folder. parent_ok turns false when the drive, a folder on the way or a
// NUL makes the name unusable; otherwise path is filled in, and exists tells whether the last part
// was found.
DosFiles::Resolved DosFiles::Resolve(const std::string& name) const {
  Resolved resolved;
  // The host takes no name with a NUL in it.
  if (name.find('\0') != std::string::npos) {
    resolved.parent_ok = false;
    return resolved;
  }
  std::string dos_name = name;
  if (!home_.empty() && dos_name.size() >= 2 && dos_name[0] == '~' && dos_name[1] == '/') {
    // Done before the DOS steps: with an absolute home_ the name now begins with "/", so
    // backslashes and colons in it stay as they are.
    dos_name.replace(0, 1, home_);
  }
  if (dos_name.empty() || dos_name[0] != '/') {
    for (char& c : dos_name) {
      if (c == '\\') c = '/';
    }
    if (dos_name.size() >= 2 && dos_name[1] == ':') {
      // One drive: C, the current one.
      if (dos_name[0] != 'C' && dos_name[0] != 'c') {
        resolved.parent_ok = false;
        return resolved;
      }
      // "C:\data\a.txt" ends up as "/data/a.txt", counted from the host's root, while "c:a.txt"
      // becomes "a.txt" in the current directory.
      dos_name.erase(0, 2);
    }
  }
  const bool from_root = !dos_name.empty() && dos_name[0] == '/';

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= dos_name.size()) {
    const size_t slash = dos_name.find('/', start);
    const size_t end = slash == std::string::npos ? dos_name.size() : slash;
    // Empty parts are skipped, so "a//b/" gives just "a" and "b".
    if (end > start) parts.push_back(dos_name.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string path = from_root ? std::string("/") : directory_;
  // Names are matched in any case only inside the current directory.
  bool any_case = !from_root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // ".." may lead out of the current directory, so from here on names must match exactly.
    if (parts[i] == "..") any_case = false;
    // A pattern in the last part is not looked up: exists stays false and path ends in the
    // pattern, which FindFirst cuts off again.
    const std::string entry = (last && HasWildcard(parts[i]))
                                  ? std::string()
                                  : FindEntry(host_, path, parts[i], any_case);
    if (!last) {
      if (entry.empty() || !host_.LeadsToFolder(Join(path, entry))) {
        resolved.parent_ok = false;
        return resolved;
      }
      path = Join(path, entry);
      continue;
    }
    resolved.exists = !entry.empty();
    // The spelling on the disk wins over the one asked for; a name that is not there is kept as
    // given, so Create can use it.
    resolved.path = Join(path, entry.empty() ? parts[i] : entry);
  }
  if (parts.empty()) resolved.path = path;
  return resolved;
}

// Takes the lowest free number. Callers compare handles_.size() with kMaxHandles before they open
// anything, so -1 does not reach their cast to uint16_t and no descriptor is left without a
// handle.
int DosFiles::AllocateHandle(int fd, bool write_protected) {
  for (uint16_t handle = kFirstHandle; handle < kFirstHandle + kMaxHandles; ++handle) {
    if (handles_.count(handle) == 0) {
      OpenFile& file = handles_[handle];
      file.fd = fd;
      file.write_protected = write_protected;
      return handle;
    }
  }
  return -1;
}

// The area stays the caller's memory and must remain valid while FindFirst may write to it.
void DosFiles::SetTransferArea(uint8_t* area, uint16_t length) {
  transfer_area_ = area;
  transfer_length_ = length;
}

// Reports the first match only, in the order in which the host lists names.
DosResult DosFiles::FindFirst(const std::string& name, uint16_t attributes) {
  const Resolved resolved = Resolve(name);
  if (!resolved.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  const size_t slash = resolved.path.rfind('/');
  const std::string dir = resolved.path.substr(0, slash);
  const std::string pattern = resolved.path.substr(slash + 1);

  std::vector<std::string> candidates;
  if (HasWildcard(pattern)) {
    std::vector<std::string> names;
    if (host_.ListNames(dir, names) == 0) {
      for (const std::string& entry_name : names) {
        if (host_.MatchesAnyCase(pattern, entry_name)) candidates.push_back(entry_name);
      }
    }
  } else if (resolved.exists) {
    candidates.push_back(pattern);
  }
  for (const std::string& candidate : candidates) {
    HostEntry entry;
    // An entry may vanish between the listing and this look; the search then goes on with the next
    // one.
    if (host_.Inspect(Join(dir, candidate), entry) != 0) continue;
    const uint16_t found = AttributesOf(entry);
    // A folder is reported only when the caller asked for folders; files are reported whatever
    // attributes says.
    if ((found & kAttrDirectory) != 0 && (attributes & kAttrDirectory) == 0) continue;
    // The DOS find record is 43 bytes: attribute at 0x15, size at 0x1A with the low byte first,
    // name at 0x1E. A size of 0x1234 is stored as 34 12 00 00.
    if (transfer_area_ != nullptr && transfer_length_ >= 43) {
      std::memset(transfer_area_, 0, 43);
      transfer_area_[0x15] = static_cast<uint8_t>(found);
      const uint32_t size = IsUsableFile(entry) ? static_cast<uint32_t>(entry.size) : 0;
      for (int i = 0; i < 4; ++i) transfer_area_[0x1A + i] = static_cast<uint8_t>(size >> (8 * i));
      // The name field has 13 bytes up to offset 43. Copying at most 12 leaves the zero from
      // memset as its end, and a longer name is cut.
      std::memcpy(transfer_area_ + 0x1E, candidate.c_str(), std::min<size_t>(candidate.size(), 12));
    }
    return Ok();
  }
  return FailCode(kDosFileNotFound, kDosFileNotFound);
}

// Create empties a file that is there, while CreateNew refuses one. Both leave a handle open for
// reading and writing.
DosResult DosFiles::CreateCommon(const std::string& name, uint16_t attributes, bool exclusive) {
  const Resolved resolved = Resolve(name);
  if (!resolved.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  if (handles_.size() >= kMaxHandles) return FailCode(kDosTooManyOpen, kDosTooManyOpen);
  HostOpen how;
  how.access = HostOpen::Access::kReadWrite;
  how.create = true;
  if (exclusive) {
    // A new file only: a name that anything has, a link included (dangling
    // or not), is refused with "file exists", also when it appears between
    // the look-up and the create.
    if (resolved.exists) return FailCode(kDosFileExists, kDosFileExists);
    how.exclusive = true;
  } else if (resolved.exists) {
    HostEntry entry;
    if (host_.Inspect(resolved.path, entry) == 0 && RefusesWriting(entry)) {
      return FailCode(kDosAccessDenied, kDosAccessDenied);
    }
  } else {
    // Nothing had this name at the look-up, so if something appears before the open, the host
    // refuses it and its content is not emptied.
    how.exclusive = true;
  }
  how.read_only_new = (attributes & kAttrReadOnly) != 0;
  how.empty = resolved.exists && !exclusive;
  int fd = -1;
  if (const int error = host_.Open(resolved.path, how, fd); error != 0) return Fail(error);
  return Ok(static_cast<uint16_t>(AllocateHandle(fd, false)));
}

DosResult DosFiles::Create(const std::string& name, uint16_t attributes) {
  return CreateCommon(name, attributes, false);
}

DosResult DosFiles::CreateNew(const std::string& name, uint16_t attributes) {
  return CreateCommon(name, attributes, true);
}

DosResult DosFiles::Open(const std::string& name, uint8_t access) {
  const Resolved resolved = Resolve(name);
  if (!resolved.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  if (!resolved.exists || HasWildcard(name)) return FailCode(kDosFileNotFound, kDosFileNotFound);
  if (handles_.size() >= kMaxHandles) return FailCode(kDosTooManyOpen, kDosTooManyOpen);
  // The low two bits choose the mode: 0 reads, 1 writes, anything else does both. The other bits
  // are ignored.
  const uint8_t mode = access & 0x03;
  HostEntry entry;
  if (const int error = host_.Inspect(resolved.path, entry); error != 0) return Fail(error);
  if (!IsUsableFile(entry)) return FailCode(kDosAccessDenied, kDosAccessDenied);
  if (mode != 0 && entry.read_only) return FailCode(kDosAccessDenied, kDosAccessDenied);
  HostOpen how;
  how.access = mode == 0   ? HostOpen::Access::kRead
               : mode == 1 ? HostOpen::Access::kWrite
                           : HostOpen::Access::kReadWrite;
  int fd = -1;
  int error = host_.Open(resolved.path, how, fd);
  bool write_protected = false;
  if (error == EROFS && mode != 0) {
    // A write-protected disk opens; its writes fail as DOS fails them.
    error = host_.Open(resolved.path, HostOpen{}, fd);
    // Write checks this mark and fails with EROFS, which Fail reports as a critical error.
    write_protected = true;
  }
  if (error != 0) return Fail(error);
  return Ok(static_cast<uint16_t>(AllocateHandle(fd, write_protected)));
}

// Gives up the handle whatever happens afterwards. Of several errors one is returned: that of the
// host's close first, then a kept write error, then that of the flush.
DosResult DosFiles::Close(uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return FailCode(kDosBadHandle, kDosBadHandle);
  WriteOutKept(it->second);
  // Copied out because erase destroys the entry, while the descriptor is still needed for Sync and
  // Close.
  const int fd = it->second.fd;
  const bool written = it->second.written;
  const int kept = it->second.failed;
  handles_.erase(it);
  UpdateDue();
  // A closed file is on the disk, so a file renamed into place after it
  // was written is complete even after a power failure.
  const int flush_error = written ? host_.Sync(fd) : 0;
  // EINVAL and EROFS mean that the descriptor cannot be flushed, not that data was lost.
  const bool flushed = flush_error == 0 || flush_error == EINVAL || flush_error == EROFS;
  if (const int error = host_.Close(fd); error != 0) return Fail(error);
  if (kept != 0) return Fail(kept);
  if (!flushed) return Fail(flush_error);
  return Ok();
}

// Close removes the entry even when it reports an error, so the loop comes to an end.
void DosFiles::CloseAll() {
  while (!handles_.empty()) Close(handles_.begin()->first);
}

// Sends the buffer to the host and empties it whether or not that works, so bytes that failed are
// not tried again. position is the host's position before the buffered bytes, or -1 when unknown.
int DosFiles::WriteOut(OpenFile& file) {
  size_t done = 0;
  int error = 0;
  const size_t size = file.behind.size();
  while (done < size) {
    // The host may take only part, so the loop goes on from the first byte not yet written.
    const HostCount written = host_.Write(file.fd, file.behind.data() + done, size - done);
    if (written.error != 0) {
      // A full disk is a short write; what did not fit is lost.
      error = (written.error == EDQUOT || written.error == EFBIG) ? ENOSPC : written.error;
      break;
    }
    if (written.bytes == 0) {
      error = ENOSPC;
      break;
    }
    done += written.bytes;
  }
  // After a full disk the position is still known, as done bytes did arrive; after another error
  // it is not, and Write asks the host again.
  if (file.position >= 0 && (error == 0 || error == ENOSPC)) {
    file.position += static_cast<int64_t>(done);
  } else {
    file.position = -1;
  }
  file.behind.clear();
  return error;
}

void DosFiles::WriteOutKept(OpenFile& file) {
  const int error = WriteOut(file);
  // The first error is kept until it is reported; later ones do not replace it.
  if (error != 0 && file.failed == 0) file.failed = error;
}

// Reports a kept error once and clears it. A full disk comes back as success with a count of 0,
// the DOS sign for it.
DosResult DosFiles::TakeFailure(OpenFile& file) {
  const int error = file.failed;
  file.failed = 0;
  if (error == ENOSPC) return Ok(0);
  return Fail(error);
}

// Finds the earliest time at which a buffer gets too old. It must run after each change that fills
// or empties a buffer, because WriteBehind returns at once before due_ns_.
void DosFiles::UpdateDue() {
  due_ns_ = kNothingBehind;
  for (const auto& [handle, file] : handles_) {
    if (!file.behind.empty()) due_ns_ = std::min(due_ns_, file.first_ns + kWriteBehindAgeNs);
  }
}

// Writes out buffers that have reached their age. There is no DOS call to answer here, so errors
// are kept for the next Write, OutputStatus or Close on that handle.
void DosFiles::WriteBehind(uint64_t now_ns) {
  if (now_ns < due_ns_) return;
  for (auto& [handle, file] : handles_) {
    if (!file.behind.empty() && now_ns - file.first_ns >= kWriteBehindAgeNs) WriteOutKept(file);
  }
  UpdateDue();
}

DosResult DosFiles::Read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return FailCode(kDosBadHandle, kDosBadHandle);
  // Buffered bytes must reach the host first, or the read would start at the wrong place and miss
  // them. An error in this is kept and does not fail the read.
  WriteOutKept(it->second);
  UpdateDue();
  // Reading moves the host's position, so the remembered one no longer holds.
  it->second.position = -1;
  uint16_t done = 0;
  // Goes on until count is reached or the file ends, so a short count means the end of the file.
  while (done < count) {
    const HostCount read = host_.Read(it->second.fd, buffer + done, count - done);
    if (read.error != 0) return Fail(read.error);
    if (read.bytes == 0) break;
    done = static_cast<uint16_t>(done + read.bytes);
  }
  return Ok(done);
}

DosResult DosFiles::Write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return FailCode(kDosBadHandle, kDosBadHandle);
  OpenFile& file = it->second;
  if (file.write_protected) return Fail(EROFS);
  // An earlier buffered write failed after it was reported as done. This call reports that instead
  // and takes none of its own bytes.
  if (file.failed != 0) return TakeFailure(file);
  file.written = true;
  if (count == 0) {
    // A write of no bytes sets the end of the file at the position.
    WriteOutKept(file);
    UpdateDue();
    if (file.failed != 0) return TakeFailure(file);
    const HostPosition here = host_.Seek(file.fd, 0, HostWhence::kCurrent);
    if (here.error != 0) return Fail(here.error);
    if (const int error = host_.Truncate(file.fd, here.position); error != 0) return Fail(error);
    return Ok(0);
  }
  // Nothing goes past the largest position: what does not fit is a short
  // count, as on a full disk.
  if (file.position < 0) file.position = host_.Seek(file.fd, 0, HostWhence::kCurrent).position;
  if (file.position >= 0) {
    const int64_t end = file.position + static_cast<int64_t>(file.behind.size());
    const int64_t room = end < kLastPosition ? kLastPosition - end : 0;
    // With the buffer's end at 0xFFFFFFF0, room is 15, so a write of 100 bytes is cut to 15.
    if (room < count) count = static_cast<uint16_t>(room);
  }
  const uint64_t now_ns = time_ != nullptr ? time_->NowNs() : 0;
  const size_t before = file.behind.size();
  if (before == 0) {
    // The age counts from the oldest byte in the buffer, so steady small writes cannot put off the
    // write-out forever.
    file.first_ns = now_ns;
    file.behind.reserve(kWriteBehindBytes);
  }
  file.behind.insert(file.behind.end(), buffer, buffer + count);
  // Without a clock every write goes straight through.
  if (time_ != nullptr && file.behind.size() < kWriteBehindBytes &&
      now_ns - file.first_ns < kWriteBehindAgeNs) {
    // Only the first bytes in a buffer set a new due time; later ones leave first_ns as it is.
    if (before == 0) UpdateDue();
    return Ok(count);
  }
  // WriteOut moves file.position, and the count below needs the old value.
  const int64_t position = file.position;
  const int error = WriteOut(file);
  UpdateDue();
  if (error == 0) return Ok(count);
  if (error != ENOSPC) return Fail(error);
  // A full disk: the count of this call's bytes that reached the file.
  const int64_t reached = position >= 0 && file.position >= 0
                              ? file.position - position - static_cast<int64_t>(before)
                              : 0;
  // With position 1000, 300 bytes buffered before and 200 new, a disk that takes 400 leaves
  // file.position at 1400, so 1400 - 1000 - 300 = 100 is returned. Had it taken 250, the result of
  // -50 would become 0.
  return Ok(static_cast<uint16_t>(std::clamp<int64_t>(reached, 0, count)));
}

// 0xFF means ready. A kept full-disk error gives 0 instead, and asking clears it.
DosResult DosFiles::OutputStatus(uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return FailCode(kDosBadHandle, kDosBadHandle);
  if (it->second.failed != 0) return TakeFailure(it->second);
  return Ok(0xFF);
}

DosResult DosFiles::Seek(uint16_t handle, uint32_t offset, SeekFrom from) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return FailCode(kDosBadHandle, kDosBadHandle);
  // The buffered bytes belong at the old position, so they go out before it moves.
  WriteOutKept(it->second);
  UpdateDue();
  it->second.position = -1;
  const int fd = it->second.fd;
  int64_t target = offset;
  if (from != SeekFrom::kStart) {
    const HostPosition here = host_.Seek(fd, 0, HostWhence::kCurrent);
    if (here.error != 0) return Fail(here.error);
    HostPosition base = here;
    if (from == SeekFrom::kEnd) {
      base = host_.Seek(fd, 0, HostWhence::kEnd);
      if (base.error != 0) return Fail(base.error);
    }
    // Relative to the current position or the end, offset is signed: 0xFFFFFFFF means one byte
    // back. From the start it is unsigned and reaches the full 32 bits.
    target = base.position + static_cast<int32_t>(offset);
    if (target < 0 || target > kLastPosition) {
      // Out of the 32-bit range: refused, the position stays where it was.
      host_.Seek(fd, here.position, HostWhence::kStart);
      return FailCode(kDosInvalidFunction, kDosInvalidFunction);
    }
  }
  const HostPosition moved = host_.Seek(fd, target, HostWhence::kStart);
  if (moved.error != 0) return Fail(moved.error);
  const int64_t position = moved.position;
  it->second.position = position;
  // ax gets the low 16 bits and value the whole position: 0x12345 gives 0x2345 and 0x12345.
  return Ok(static_cast<uint16_t>(position & 0xFFFF), static_cast<uint32_t>(position));
}

DosResult DosFiles::Delete(const std::string& name) {
  const Resolved resolved = Resolve(name);
  if (!resolved.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  // A pattern is never deleted by; the check covers the whole name, folders included.
  if (!resolved.exists || HasWildcard(name)) return FailCode(kDosFileNotFound, kDosFileNotFound);
  HostEntry entry;
  if (const int error = host_.Inspect(resolved.path, entry); error != 0) return Fail(error);
  if (RefusesWriting(entry)) return FailCode(kDosAccessDenied, kDosAccessDenied);
  if (const int error = host_.Remove(resolved.path); error != 0) return Fail(error);
  return Ok();
}

DosResult DosFiles::Rename(const std::string& from, const std::string& to) {
  const Resolved source = Resolve(from);
  if (!source.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  if (!source.exists) return FailCode(kDosFileNotFound, kDosFileNotFound);
  const Resolved target = Resolve(to);
  if (!target.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  if (target.exists) {
    // What is not a regular file stays, a link included: the new file
    // does not take the place of a link, a FIFO or a device.
    HostEntry entry;
    if (host_.Inspect(target.path, entry) == 0 && RefusesWriting(entry)) {
      return FailCode(kDosAccessDenied, kDosAccessDenied);
    }
  }
  if (const int error = host_.Rename(source.path, target.path); error != 0) return Fail(error);
  return Ok();
}

// Folders and links are answered too, since the entry is only looked at and not opened.
DosResult DosFiles::GetAttributes(const std::string& name) {
  const Resolved resolved = Resolve(name);
  if (!resolved.parent_ok) return FailCode(kDosPathNotFound, kDosPathNotFound);
  if (!resolved.exists) return FailCode(kDosFileNotFound, kDosFileNotFound);
  HostEntry entry;
  if (const int error = host_.Inspect(resolved.path, entry); error != 0) return Fail(error);
  return Ok(AttributesOf(entry));
}

DosResult DosFiles::ListFolder(const std::string& folder, const std::string& prefix,
                               std::vector<FolderEntry>& entries) {
  // Cleared before the checks, so after a failure the caller finds no entries from an earlier
  // call.
  entries.clear();
  const Resolved resolved = Resolve(folder);
  if (!resolved.parent_ok || prefix.find('\0') != std::string::npos) {
    return FailCode(kDosPathNotFound, kDosPathNotFound);
  }
  std::vector<std::string> names;
  if (const int error = host_.ListNames(resolved.path, names); error != 0) {
    if (error == ENOENT || error == ENOTDIR) return FailCode(kDosPathNotFound, kDosPathNotFound);
    return Fail(error);
  }
  for (const std::string& entry_name : names) {
    if (entry_name == "." || entry_name == ".." ||
        entry_name.compare(0, prefix.size(), prefix) != 0)
      continue;
    // Only what the entry is, for the trailing "/" of a folder: nothing is
    // opened here, and a link to a folder is one as a shell shows it.
    entries.push_back(
        FolderEntry{entry_name, host_.LeadsToFolder(Join(resolved.path, entry_name))});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  // ax has 16 bits, so the count stops at 65535 while entries still holds the full list.
  return Ok(static_cast<uint16_t>(std::min<size_t>(entries.size(), UINT16_MAX)));
}

// The code of the latest failure; a call that succeeds does not reset it.
uint16_t DosFiles::ExtendedError() { return extended_error_; }

uint8_t DosFiles::Version() { return kVersionMajor; }

}  // namespace porteye::platform::pc
