#include "platform/host/received_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace porteye::platform::host {

std::optional<std::string> SafeReceivedName(const std::string& sender_name) {
  if (sender_name.empty() || sender_name[0] == '/') return std::nullopt;
  for (const char c : sender_name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  size_t start = 0;
  std::string part;
  while (start <= sender_name.size()) {
    size_t end = sender_name.find('/', start);
    if (end == std::string::npos) end = sender_name.size();
    part = sender_name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    start = end + 1;
  }
  // A hidden name (".profile") is refused as lrzsz's stricter mode does.
  if (part.empty() || part[0] == '.') return std::nullopt;
  return part;
}

namespace {

// Takes the files under folder (relative path prefix) into moved, and
// empties the folder; links are never followed.
void MoveFrom(int folder_fd, const std::string& prefix, int directory_fd, MovedFiles& moved) {
  DIR* dir = fdopendir(folder_fd);
  if (dir == nullptr) {
    close(folder_fd);
    return;
  }
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  const int fd = dirfd(dir);
  for (const std::string& name : entries) {
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string sender_name = prefix + name;
    if (S_ISDIR(info.st_mode)) {
      const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) MoveFrom(sub, sender_name + "/", directory_fd, moved);
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
      continue;
    }
    const std::optional<std::string> safe = SafeReceivedName(sender_name);
    if (!S_ISREG(info.st_mode) || !safe) {
      moved.refused.push_back(sender_name + (S_ISREG(info.st_mode)
                                                 ? ": a name porteye does not write"
                                                 : ": not a regular file"));
      unlinkat(fd, name.c_str(), 0);
      continue;
    }
    // link() never replaces a name that is there: a taken one is skipped.
    std::string placed;
    FreeName(*safe, [&](const std::string& candidate) {
      if (linkat(fd, name.c_str(), directory_fd, candidate.c_str(), 0) == 0) {
        placed = candidate;
        return false;
      }
      return errno == EEXIST;
    });
    if (placed.empty()) {
      moved.refused.push_back(sender_name + ": could not be written here");
    } else {
      moved.names.push_back(placed);
    }
    unlinkat(fd, name.c_str(), 0);
  }
  closedir(dir);
}

}  // namespace

MovedFiles MoveReceivedFiles(const std::string& scratch, const std::string& directory) {
  MovedFiles moved;
  const int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int scratch_fd = open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory_fd >= 0 && scratch_fd >= 0) {
    MoveFrom(scratch_fd, "", directory_fd, moved);
  } else if (scratch_fd >= 0) {
    close(scratch_fd);
  }
  if (directory_fd >= 0) close(directory_fd);
  rmdir(scratch.c_str());
  return moved;
}

}  // namespace porteye::platform::host
