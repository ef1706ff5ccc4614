#include "platform/host/device_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/host/printable.h"

namespace porteye::platform::host {

namespace {

constexpr int kMaxLinkHops = 40;  // as many as the kernel follows

FileKey KeyOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Whether fd still stands for `key` and that file is still linked in.
bool StillLinked(int fd, const FileKey& key) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && KeyOf(st) == key && st.st_nlink > 0;
}

// The link a relative target is read against: the directory holding it.
std::string Follow(const std::string& link, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  const size_t slash = link.rfind('/');
  return slash == std::string::npos ? target : link.substr(0, slash + 1) + target;
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// Whether a descriptor only marks the file (O_PATH) without opening it.
bool OnlyMarks(const std::string& pid_dir, const char* fd) {
  std::ifstream info(pid_dir + "/fdinfo/" + fd);
  std::string word;
  while (info >> word) {
    if (word != "flags:") continue;
    unsigned long flags = 0;
    info >> std::oct >> flags;
    return (flags & O_PATH) != 0;
  }
  return false;
}

bool HasOpen(const std::string& pid_dir, dev_t rdev) {
  const std::string fd_dir = pid_dir + "/fd";
  DIR* dir = opendir(fd_dir.c_str());
  if (dir == nullptr) return false;  // gone, or another user's: Linux does not tell
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat st {};
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == rdev && !OnlyMarks(pid_dir, entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

bool IsPtySlave(dev_t rdev) { return major(rdev) >= 136 && major(rdev) <= 143; }

std::optional<DeviceIdentity> IdentifyName(const std::string& name) {
  DeviceIdentity identity;
  std::string path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) break;
    identity.naming_link = KeyOf(st);
    identity.naming_link_path = path;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
    path = Follow(path, std::string(target, static_cast<size_t>(n)));
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  identity.rdev = st.st_rdev;
  identity.pty = IsPtySlave(st.st_rdev);
  identity.node = KeyOf(st);
  if (char* real = realpath(path.c_str(), nullptr)) {
    identity.real_path = real;
    std::free(real);
  } else {
    identity.real_path = path;
  }
  return identity;
}

bool MayReopen(const DeviceIdentity& then, LastEnd end, const DeviceIdentity& now) {
  if (!now.pty) return true;
  const bool link_made_anew = now.naming_link && (!then.naming_link || !then.link_linked ||
                                                  now.naming_link != then.naming_link);
  if (link_made_anew) return true;
  return end == LastEnd::kClosed && then.pty && then.node_linked && now.node == then.node;
}

HeldIdentity::HeldIdentity(DeviceIdentity identity) : taken_(std::move(identity)) {
  node_fd_ = ::open(taken_.real_path.c_str(), O_PATH | O_CLOEXEC);
  if (taken_.naming_link)
    link_fd_ = ::open(taken_.naming_link_path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

HeldIdentity::~HeldIdentity() {
  if (node_fd_ >= 0) ::close(node_fd_);
  if (link_fd_ >= 0) ::close(link_fd_);
}

DeviceIdentity HeldIdentity::Then() const {
  DeviceIdentity then = taken_;
  then.node_linked = StillLinked(node_fd_, taken_.node);
  then.link_linked = taken_.naming_link && StillLinked(link_fd_, *taken_.naming_link);
  return then;
}

std::string DeviceHolder(dev_t rdev) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  std::string holder;
  while (const dirent* entry = readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const std::string pid_dir = std::string("/proc/") + entry->d_name;
    if (!HasOpen(pid_dir, rdev)) continue;
    std::string name;
    std::getline(std::ifstream(pid_dir + "/comm"), name);
    holder = PrintableText(name.empty() ? "a program" : name) + " (process " + entry->d_name + ")";
    break;
  }
  closedir(proc);
  return holder;
}

}  // namespace porteye::platform::host
