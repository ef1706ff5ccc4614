// What a device name led to when it was opened, whether opening that name
// again may go ahead, and who else holds a device that is busy.
//
// A pty is known by its number only while its far end is open: once that end
// closes, the number is free for the next program that asks for a pty, and
// the same name then leads to somebody else's terminal. A tty node (a USB
// adapter, a built-in port) and the /dev/serial links keep meaning the same
// port, and a link made anew (socat's link= after a restart) was pointed at
// the new pty by whoever made it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace porteye::platform::host {

// A file as the file system knows it.
struct FileKey {
  uint64_t file_system = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct DeviceIdentity {
  std::string real_path;  // where the name led, links followed
  dev_t rdev = 0;         // the device number
  bool pty = false;       // a pty's far end (the slave side)
  FileKey node;
  // False once the node was removed: a pty's goes when its far end closes,
  // and a new pty under the same number gets a node of its own.
  bool node_linked = true;
  // The link that names the device node itself, when the name went through
  // links, and whether that link is still in place.
  std::string naming_link_path;
  std::optional<FileKey> naming_link;
  bool link_linked = true;
};

// How the last time the device was open ended.
enum class LastEnd { kClosed, kHungUp };

// True for the device number of a Unix98 pty slave (majors 136 to 143).
bool IsPtySlave(dev_t rdev);

// What name leads to now, looked at without opening it; nullopt when it
// leads to no character device.
std::optional<DeviceIdentity> IdentifyName(const std::string& name);

// Whether a name that led to `then` (as that node and link stand now) may be
// opened now that it leads to `now`. A pty is taken again only while it is
// provably the same one (closed by porteye, its node still in place) or when
// the link naming it was made anew; after a hang-up its number is never
// followed again.
bool MayReopen(const DeviceIdentity& then, LastEnd end, const DeviceIdentity& now);

// The node and the naming link an identity was taken from, held by
// descriptors that open nothing (O_PATH): while they are held, a link or a
// node made anew cannot get the same inode, and a removed one shows as such.
class HeldIdentity {
 public:
  explicit HeldIdentity(DeviceIdentity identity);
  ~HeldIdentity();
  HeldIdentity(const HeldIdentity&) = delete;
  HeldIdentity& operator=(const HeldIdentity&) = delete;

  // The identity with its node and link as they stand now.
  DeviceIdentity Then() const;

 private:
  DeviceIdentity taken_;
  int node_fd_ = -1;
  int link_fd_ = -1;
};

// Another program that has the device open, as "NAME (process PID)", where
// /proc tells it; empty when none can be seen.
std::string DeviceHolder(dev_t rdev);

}  // namespace porteye::platform::host
