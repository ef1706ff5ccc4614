// The host's files as the running program reaches them (the Linux bridge),
// for tests that run the DOS file services over a temporary directory.
#pragma once

#include "platform/host/posix_files.h"
#include "platform/pc/host_files.h"

namespace porteye::testing {

inline platform::pc::HostFiles& HostDisk() {
  static platform::host::PosixFiles files;
  return files;
}

}  // namespace porteye::testing
