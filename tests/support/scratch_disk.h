// A small tmpfs over a test's directory, to make a disk fill up or turn
// read-only under the program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace porteye::testing {

class ScratchDisk {
 public:
  ~ScratchDisk() { Unmount(); }

  // Puts the tmpfs over dir (false when the sandbox refuses).
  bool Mount(const std::string& dir, const char* options) {
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) return false;
    dir_ = dir;
    return true;
  }
  void Unmount() {
    if (!dir_.empty()) umount2(dir_.c_str(), MNT_DETACH);
    dir_.clear();
  }
  // Writes the file until the disk is full.
  static void Fill(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    const std::string block(1024, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  bool RemountReadOnly() {
    return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_;
};

}  // namespace porteye::testing
