// The configuration module's test bed: the scripted PC with DOS files over
// a fresh temporary directory and every module's state at its program-start
// value.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/config_state.h"
#include "config/config_string.h"
#include "platform/pc/dos_files.h"
#include "serial/port_setup.h"
#include "shared/settings.h"
#include "shared/tables.h"
#include "tests/support/host_disk.h"
#include "tests/support/program_state.h"
#include "tests/support/scratch_disk.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/porteye-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    UseFiles(std::make_unique<platform::pc::DosFiles>(HostDisk(), dir_, Caller()));
    ResetProgramState();
  }

  void TearDown() override {
    machine_.SetFiles(nullptr);
    files_.reset();
    scratch_.Unmount();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  platform::pc::InterruptCaller Caller() {
    return [this](uint8_t vector, platform::InterruptFrame& frame) {
      machine_.Machine().CallInterrupt(vector, frame);
    };
  }

  void UseFiles(std::unique_ptr<platform::pc::DosFiles> files) {
    machine_.SetFiles(nullptr);
    files_ = std::move(files);
    machine_.SetFiles(files_.get());
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteHostFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string ReadHostFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool HostFileExists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  // Names in the directory, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  void MakeReadOnly(const std::string& name) { chmod(Path(name).c_str(), 0444); }

  // Puts a small tmpfs over the directory (false when the sandbox refuses).
  bool MountScratch(const char* options = "size=64k") { return scratch_.Mount(dir_, options); }
  // Writes a file of the name until the mounted scratch disk is full.
  void FillScratch(const std::string& name) { ScratchDisk::Fill(Path(name)); }
  bool RemountReadOnly() { return scratch_.RemountReadOnly(); }

  ScriptedMachine machine_;
  std::unique_ptr<platform::pc::DosFiles> files_;
  std::string dir_;
  ScratchDisk scratch_;
};

}  // namespace porteye::testing
