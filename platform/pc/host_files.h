// What the DOS file services need from the host's file system, in the
// host's terms: paths, descriptors, byte counts and errno values. The host
// bridge (platform/host/posix_files) implements it over the Linux calls.
// Every call that can fail gives back 0 or the errno of the failure, and
// none of them leaves errno for the caller to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace porteye::platform::pc {

// What a directory entry is, the entry itself and never what a link in it
// points at.
struct HostEntry {
  enum class Kind : uint8_t { kRegular, kFolder, kOther };  // kOther: a link, FIFO, device, socket
  Kind kind = Kind::kOther;
  bool read_only = false;  // write permission for nobody
  uint64_t size = 0;       // bytes
};

// How a file is opened: the access, whether it is made when missing (only
// when missing, with exclusive), with which permission a new one is made,
// and whether an existing one is emptied.
struct HostOpen {
  enum class Access : uint8_t { kRead, kWrite, kReadWrite };
  Access access = Access::kRead;
  bool create = false;
  bool exclusive = false;
  bool read_only_new = false;  // a file made here has no write permission
  bool empty = false;
};

enum class HostWhence : uint8_t { kStart, kCurrent, kEnd };

// A byte count moved, or the errno of the failure.
struct HostCount {
  size_t bytes = 0;
  int error = 0;
};

// A file position, or the errno of the failure.
struct HostPosition {
  int64_t position = -1;
  int error = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // The entry at path, not following a link in its last component.
  virtual int Inspect(const std::string& path, HostEntry& entry) = 0;
  // Whether path, a link followed, leads to a folder.
  virtual bool LeadsToFolder(const std::string& path) = 0;
  // Every name in the folder ("." and ".." included), in the folder's order.
  virtual int ListNames(const std::string& folder, std::vector<std::string>& names) = 0;
  // Whether two names are the same in any case, as the host compares them.
  virtual bool SameNameAnyCase(const std::string& a, const std::string& b) = 0;
  // Whether name matches the wildcard pattern ("*", "?") in any case.
  virtual bool MatchesAnyCase(const std::string& pattern, const std::string& name) = 0;

  // Opens the regular file at path; descriptor is set on success. Only a
  // regular file opens: a link in the last component, a FIFO, a device or
  // a socket is refused with EACCES without waiting on it, and so is a
  // read-only file when writing. The entry that was opened is the one
  // checked, so one swapped in after a look-up is refused too.
  virtual int Open(const std::string& path, const HostOpen& how, int& descriptor) = 0;
  // Reads up to count bytes at the descriptor's position: 0 bytes at the
  // end of the file.
  virtual HostCount Read(int descriptor, uint8_t* buffer, size_t count) = 0;
  // Writes up to count bytes at the descriptor's position: fewer when the
  // disk has no room for more.
  virtual HostCount Write(int descriptor, const uint8_t* buffer, size_t count) = 0;
  virtual HostPosition Seek(int descriptor, int64_t offset, HostWhence whence) = 0;
  // Sets the file's length.
  virtual int Truncate(int descriptor, int64_t length) = 0;
  // Puts the file's bytes on the disk.
  virtual int Sync(int descriptor) = 0;
  // Releases the descriptor (it is released even when this fails).
  virtual int Close(int descriptor) = 0;

  virtual int Remove(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
};

}  // namespace porteye::platform::pc
