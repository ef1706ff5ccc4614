#include "platform/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace porteye::platform::host {

namespace {

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

pc::HostEntry EntryOf(const struct stat& st) {
  pc::HostEntry entry;
  entry.kind = S_ISREG(st.st_mode)   ? pc::HostEntry::Kind::kRegular
               : S_ISDIR(st.st_mode) ? pc::HostEntry::Kind::kFolder
                                     : pc::HostEntry::Kind::kOther;
  entry.read_only = IsReadOnlyMode(st.st_mode);
  entry.size = static_cast<uint64_t>(st.st_size);
  return entry;
}

int OpenFlags(const pc::HostOpen& how) {
  int flags = how.access == pc::HostOpen::Access::kRead    ? O_RDONLY
              : how.access == pc::HostOpen::Access::kWrite ? O_WRONLY
                                                           : O_RDWR;
  if (how.create) flags |= O_CREAT;
  if (how.exclusive) flags |= O_EXCL;
  return flags;
}

int WhenceOf(pc::HostWhence whence) {
  switch (whence) {
    case pc::HostWhence::kStart:
      return SEEK_SET;
    case pc::HostWhence::kCurrent:
      return SEEK_CUR;
    case pc::HostWhence::kEnd:
      return SEEK_END;
  }
  return SEEK_SET;
}

}  // namespace

int PosixFiles::Inspect(const std::string& path, pc::HostEntry& entry) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  entry = EntryOf(st);
  return 0;
}

bool PosixFiles::LeadsToFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PosixFiles::ListNames(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return errno;
  while (const dirent* entry = ::readdir(d)) names.emplace_back(entry->d_name);
  ::closedir(d);
  return 0;
}

bool PosixFiles::SameNameAnyCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool PosixFiles::MatchesAnyCase(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// Opens without following a link in the last component and without waiting
// on a FIFO or a device; anything but a regular file is closed again at once
// and refused with EACCES, and so is a read-only file when writing. What the
// name turned into between a look-up and the open is what is checked. An
// existing file is emptied only once it is known to be one.
int PosixFiles::Open(const std::string& path, const pc::HostOpen& how, int& descriptor) {
  const bool writing = how.access != pc::HostOpen::Access::kRead;
  const mode_t mode = how.read_only_new ? 0444 : 0666;
  const int fd =
      ::open(path.c_str(), OpenFlags(how) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // ELOOP: the name is a link; ENXIO: a FIFO without a reader or a
    // device without its driver.
    return errno == ELOOP || errno == ENXIO ? EACCES : errno;
  }
  struct stat st;
  int error = 0;
  const bool stat_failed = ::fstat(fd, &st) != 0;
  if (!stat_failed && (!S_ISREG(st.st_mode) || (writing && IsReadOnlyMode(st.st_mode)))) {
    error = EACCES;
  } else if (stat_failed || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
             (how.empty && ::ftruncate(fd, 0) != 0)) {
    error = errno;
  }
  if (error == 0) {
    descriptor = fd;
    return 0;
  }
  ::close(fd);
  return error;
}

pc::HostCount PosixFiles::Read(int descriptor, uint8_t* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(descriptor, buffer, count);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

pc::HostCount PosixFiles::Write(int descriptor, const uint8_t* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::write(descriptor, buffer, count);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

pc::HostPosition PosixFiles::Seek(int descriptor, int64_t offset, pc::HostWhence whence) {
  const off_t position = ::lseek(descriptor, static_cast<off_t>(offset), WhenceOf(whence));
  if (position < 0) return {-1, errno};
  return {static_cast<int64_t>(position), 0};
}

int PosixFiles::Truncate(int descriptor, int64_t length) {
  return ::ftruncate(descriptor, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int PosixFiles::Sync(int descriptor) { return ::fdatasync(descriptor) == 0 ? 0 : errno; }

// An interrupted close has released the descriptor all the same on Linux.
int PosixFiles::Close(int descriptor) {
  return ::close(descriptor) == 0 || errno == EINTR ? 0 : errno;
}

int PosixFiles::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int PosixFiles::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace porteye::platform::host
