// The host's file system for the DOS file services, over the Linux calls.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/host_files.h"

namespace porteye::platform::host {

class PosixFiles final : public pc::HostFiles {
 public:
  int Inspect(const std::string& path, pc::HostEntry& entry) override;
  bool LeadsToFolder(const std::string& path) override;
  int ListNames(const std::string& folder, std::vector<std::string>& names) override;
  bool SameNameAnyCase(const std::string& a, const std::string& b) override;
  bool MatchesAnyCase(const std::string& pattern, const std::string& name) override;
  int Open(const std::string& path, const pc::HostOpen& how, int& descriptor) override;
  pc::HostCount Read(int descriptor, uint8_t* buffer, size_t count) override;
  pc::HostCount Write(int descriptor, const uint8_t* buffer, size_t count) override;
  pc::HostPosition Seek(int descriptor, int64_t offset, pc::HostWhence whence) override;
  int Truncate(int descriptor, int64_t length) override;
  int Sync(int descriptor) override;
  int Close(int descriptor) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
};

}  // namespace porteye::platform::host
