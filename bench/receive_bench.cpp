// The receive path in-process: bytes from the far end through the UART
// model (pacing off), the receive service, the ring, the main loop's
// receive step and video memory, optionally into the capture log. The
// paced variant takes the path the running program takes: the UART paced
// at 115200 baud behind a line with a descriptor, the bytes of a frame
// caught up after each key wait, one receive interrupt per byte.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "app/main_loop.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "config/capture_log.h"
#include "config/config_string.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/machine_model.h"
#include "platform/pc/uart.h"
#include "screen/video.h"
#include "serial/com_driver.h"
#include "serial/port_setup.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "shared/tables.h"
#include "tests/support/host_disk.h"
#include "tests/support/program_state.h"
#include "tests/support/scripted_line.h"
#include "tests/support/scripted_machine.h"

namespace porteye {
namespace {

using testing::ResetProgramState;
using testing::ScriptedLine;
using testing::ScriptedMachine;

class MachineTime final : public platform::pc::TimeSource {
 public:
  explicit MachineTime(ScriptedMachine& machine) : machine_(machine) {}
  uint64_t NowNs() override { return machine_.NowNs(); }

 private:
  ScriptedMachine& machine_;
};

// One ring's worth of text lines mixed with every byte value.
std::string Chunk() {
  std::string bytes;
  for (int i = 0; bytes.size() < 1024; ++i) {
    bytes += "The quick brown fox jumps over the lazy dog 0123456789\r\n";
    bytes.push_back(static_cast<char>(i * 37));
  }
  bytes.resize(1024);
  return bytes;
}

// The main screen over COM1 as start-up leaves it; logging into a fresh
// directory when asked, written behind as in the running program.
class ReceiveBench {
 public:
  explicit ReceiveBench(bool logging, bool paced = false) {
    char pattern[] = "/tmp/porteye-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
    files_ = std::make_unique<platform::pc::DosFiles>(
        testing::HostDisk(), dir_,
        [this](uint8_t vector, platform::InterruptFrame& frame) {
          machine_.Machine().CallInterrupt(vector, frame);
        },
        &time_);
    machine_.SetFiles(files_.get());
    machine_.SetDryLimit(std::numeric_limits<uint64_t>::max());
    ResetProgramState();

    auto line = std::make_unique<ScriptedLine>();
    line->Open();
    line_ = line.get();
    if (paced) line->SetPollFd(99);  // a host device's: the scripted waiter never looks at it
    auto uart = std::make_unique<platform::pc::Uart>(time_, std::move(line));
    uart->SetPacing(paced);
    machine_.Machine().AttachDevice(0x3F8, 4, std::move(uart));
    Settings.CurrentLineParams = LineParams{115200, 'N', 8, 1};
    NoteModemOutputs(SetupPort(Settings.PortSettings.base_address, Settings.PortSettings.irq,
                               Settings.CurrentLineParams));
    Settings.PortSettings.logging = logging ? 1 : 0;
    if (logging) OpenCaptureLog();
    DrawMainScreen();
  }

  ~ReceiveBench() {
    ComCloseAll();
    ResetSerialState();
    Settings.PortSettings.logging = 0;
    OpenCaptureLog();
    machine_.SetFiles(nullptr);
    files_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  bool Ready() const { return SerialDriver.ComError == 0 && !dir_.empty(); }

  // The bytes of a chunk fed, then main loop passes until all are shown:
  // the UART reads the line a batch at a time, one batch a program turn,
  // and when paced, the key waits between the passes let the scripted time
  // pass.
  void Pass(const std::string& chunk) {
    line_->Feed(chunk);
    const int32_t goal = Shell.ByteCount + static_cast<int32_t>(chunk.size());
    for (int pass = 0; pass < 64 && Shell.ByteCount < goal; ++pass) MainLoopPass();
  }

 private:
  ScriptedMachine machine_;
  MachineTime time_{machine_};
  std::unique_ptr<platform::pc::DosFiles> files_;
  std::string dir_;
  ScriptedLine* line_ = nullptr;
};

// Passes of the chunk through a bench over COM1, each counted whole.
void RunChunks(benchmark::State& state, ReceiveBench& bench, const std::string& chunk) {
  if (!bench.Ready()) {
    state.SkipWithError("COM1 did not open");
    return;
  }
  const int32_t count_before = Shell.ByteCount;
  for (auto _ : state) bench.Pass(chunk);
  const int64_t taken = int64_t{Shell.ByteCount} - count_before;
  if (taken != static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size())) {
    state.SkipWithError("bytes were lost on the way");
  }
  state.SetBytesProcessed(taken);
}

void RunReceivePath(benchmark::State& state, bool logging, uint64_t history = 0) {
  ReceiveBench bench(logging);
  History.SetCapacity(history);
  RunChunks(state, bench, Chunk());
}

void BM_ReceivePath(benchmark::State& state) { RunReceivePath(state, false); }
// The same with the receive history on (16 MiB, as the program starts).
void BM_ReceivePathWithHistory(benchmark::State& state) {
  RunReceivePath(state, false, kDefaultHistoryBytes);
}
void BM_ReceivePathWithCaptureLog(benchmark::State& state) { RunReceivePath(state, true); }

void BM_ReceivePathPacedCatchUp(benchmark::State& state) {
  ReceiveBench bench(false, /*paced=*/true);
  // What arrives in one frame at 115200 baud (11,520 bytes a second).
  RunChunks(state, bench, Chunk().substr(0, 11'520 * platform::kFrameNs / 1'000'000'000));
}

BENCHMARK(BM_ReceivePath);
BENCHMARK(BM_ReceivePathWithHistory);
BENCHMARK(BM_ReceivePathWithCaptureLog);
BENCHMARK(BM_ReceivePathPacedCatchUp);

}  // namespace
}  // namespace porteye
