#include "platform/host/device_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace porteye::platform::host {
namespace {

namespace fs = std::filesystem;

class DeviceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("porteye_identity_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    fs::remove_all(dir_);
  }
  // A link made anew under `name`: made beside it, then renamed over it, so
  // it never shares the inode of the link it replaces.
  void Link(const fs::path& target, const std::string& name) {
    fs::create_symlink(target, dir_ / (name + ".new"));
    fs::rename(dir_ / (name + ".new"), dir_ / name);
  }

  fs::path dir_;
  int master_ = -1;
  std::string slave_;
};

TEST_F(DeviceIdentityTest, NamesLeadToTheirDeviceAndTheLinkThatNamesIt) {
  const std::optional<DeviceIdentity> direct = IdentifyName(slave_);
  ASSERT_TRUE(direct.has_value());
  struct stat st {};
  ASSERT_EQ(stat(slave_.c_str(), &st), 0);
  EXPECT_EQ(direct->rdev, st.st_rdev);
  EXPECT_TRUE(direct->pty);
  EXPECT_EQ(direct->real_path, slave_);
  EXPECT_FALSE(direct->naming_link.has_value());

  // ours -> pts (relative) -> the pty: the link that names the pty counts.
  Link(slave_, "pts");
  Link("pts", "ours");
  const std::optional<DeviceIdentity> linked = IdentifyName((dir_ / "ours").string());
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->rdev, direct->rdev);
  EXPECT_EQ(linked->real_path, slave_);
  struct stat link_st {};
  ASSERT_EQ(lstat((dir_ / "pts").c_str(), &link_st), 0);
  ASSERT_TRUE(linked->naming_link.has_value());
  EXPECT_EQ(linked->naming_link->inode, link_st.st_ino);

  // The same link stays the same; one made anew to the same place does not.
  EXPECT_EQ(IdentifyName((dir_ / "ours").string())->naming_link, linked->naming_link);
  Link(slave_, "pts");
  EXPECT_NE(IdentifyName((dir_ / "ours").string())->naming_link, linked->naming_link);

  const std::optional<DeviceIdentity> null = IdentifyName("/dev/null");
  ASSERT_TRUE(null.has_value());
  EXPECT_FALSE(null->pty);
  ::close(::open((dir_ / "file").c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(IdentifyName((dir_ / "file").string()).has_value());
  EXPECT_FALSE(IdentifyName((dir_ / "missing").string()).has_value());
  Link(dir_ / "missing", "dangling");
  EXPECT_FALSE(IdentifyName((dir_ / "dangling").string()).has_value());
}

TEST(DeviceIdentityRule, PtyMajorsAreTheUnix98Slaves) {
  EXPECT_FALSE(IsPtySlave(makedev(135, 0)));
  EXPECT_TRUE(IsPtySlave(makedev(136, 2)));
  EXPECT_TRUE(IsPtySlave(makedev(143, 255)));
  EXPECT_FALSE(IsPtySlave(makedev(144, 0)));
  EXPECT_FALSE(IsPtySlave(makedev(4, 64)));   // ttyS0
  EXPECT_FALSE(IsPtySlave(makedev(188, 0)));  // ttyUSB0
  EXPECT_FALSE(IsPtySlave(makedev(5, 2)));    // ptmx
}

TEST(DeviceIdentityRule, APtyIsTakenAgainOnlyWhenItIsProvablyTheSameOrNamedAnew) {
  const FileKey link{1, 100};
  const FileKey remade{1, 101};
  DeviceIdentity usb;
  usb.rdev = makedev(188, 0);
  usb.node = {6, 500};
  DeviceIdentity pty;
  pty.rdev = makedev(136, 2);
  pty.pty = true;
  pty.node = {25, 5};
  DeviceIdentity pty_gone = pty;  // its far end closed: its node went with it
  pty_gone.node_linked = false;
  DeviceIdentity via_link = pty;
  via_link.naming_link = link;
  DeviceIdentity gone_via_link = pty_gone;
  gone_via_link.naming_link = link;
  DeviceIdentity gone_via_removed_link = gone_via_link;
  gone_via_removed_link.link_linked = false;
  DeviceIdentity via_remade = pty;  // a new pty, under the same number and inode
  via_remade.naming_link = remade;

  struct Case {
    const char* what;
    const DeviceIdentity& then;
    LastEnd end;
    const DeviceIdentity& now;
    bool may;
  };
  const Case cases[] = {
      {"a tty node after it went away", usb, LastEnd::kHungUp, usb, true},
      {"a pty by its number after a hang-up", pty_gone, LastEnd::kHungUp, pty, false},
      {"even with its node in place", pty, LastEnd::kHungUp, pty, false},
      {"through the link still naming it", gone_via_link, LastEnd::kHungUp, via_link, false},
      {"through a link made anew", gone_via_link, LastEnd::kHungUp, via_remade, true},
      {"through a link removed and made again", gone_via_removed_link, LastEnd::kHungUp, via_link,
       true},
      {"a link made anew where there was none", pty_gone, LastEnd::kHungUp, via_remade, true},
      {"the same pty after porteye closed it", pty, LastEnd::kClosed, pty, true},
      {"another pty after porteye closed it", pty_gone, LastEnd::kClosed, pty, false},
      {"another pty behind the same link", gone_via_link, LastEnd::kClosed, via_link, false},
      {"a pty where a tty node was", usb, LastEnd::kClosed, pty, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayReopen(c.then, c.end, c.now), c.may) << c.what;
  }
}

TEST_F(DeviceIdentityTest, AHeldIdentityShowsWhetherItsNodeAndLinkAreStillThere) {
  Link(slave_, "cable");
  HeldIdentity held(*IdentifyName((dir_ / "cable").string()));
  DeviceIdentity then = held.Then();
  EXPECT_TRUE(then.node_linked);
  EXPECT_TRUE(then.link_linked);

  Link(slave_, "cable");  // made anew
  then = held.Then();
  EXPECT_FALSE(then.link_linked);
  EXPECT_NE(IdentifyName((dir_ / "cable").string())->naming_link, then.naming_link);

  // The far end closes: the pty's node goes, and a pty made under the same
  // number gets another.
  ::close(master_);
  master_ = -1;
  EXPECT_FALSE(held.Then().node_linked);
}

}  // namespace
}  // namespace porteye::platform::host
