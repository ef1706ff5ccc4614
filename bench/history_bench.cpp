// The history viewer with 64 MiB held: opening it and Home, End, PgUp, and
// a find that runs the whole history (a text that is not there, its first
// byte everywhere). Each iteration is one session on the viewer: the keys
// queued, PgUp opening it, ESC closing it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/history_viewer.h"
#include "app/main_screen.h"
#include "serial/receive_history.h"
#include "shared/tables.h"
#include "tests/support/program_state.h"
#include "tests/support/scripted_machine.h"

namespace porteye {
namespace {

using testing::ScriptedMachine;

constexpr uint64_t kHeld = uint64_t{64} << 20;

class ViewerBench {
 public:
  ViewerBench() {
    machine_.SetDryLimit(std::numeric_limits<uint64_t>::max());
    testing::ResetProgramState();
    DrawMainScreen();
    History.SetCapacity(kHeld);
    // Text lines, a row of 16 bytes every millisecond or so.
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789\r\n";
    uint32_t ms = 8 * 3600'000;
    for (uint64_t n = 0; n < kHeld + kHeld / 4; ++n) {  // wrapped once
      if (n % 16 == 0) ++ms;
      History.Append(static_cast<uint8_t>(line[n % line.size()]), ms % 86'400'000);
    }
  }

  // One session: PgUp, the keys, ESC.
  void Session(const std::vector<platform::KeyString>& keys) {
    for (const platform::KeyString& key : keys) machine_.PushKey(key);
    machine_.PushKey(KeyTable.Esc);
    ViewHistory();
  }

 private:
  ScriptedMachine machine_;
};

ViewerBench& Bench() {
  static ViewerBench bench;
  return bench;
}

void RunSession(benchmark::State& state, const std::vector<platform::KeyString>& keys) {
  ViewerBench& bench = Bench();
  for (auto _ : state) bench.Session(keys);
}

void BM_ViewerOpenAndClose(benchmark::State& state) { RunSession(state, {}); }
void BM_ViewerHome(benchmark::State& state) { RunSession(state, {KeyTable.Home}); }
void BM_ViewerEnd(benchmark::State& state) { RunSession(state, {KeyTable.Home, KeyTable.End}); }
void BM_ViewerPgUp(benchmark::State& state) { RunSession(state, {KeyTable.PgUp}); }
void BM_ViewerHexHomeEnd(benchmark::State& state) {
  RunSession(state, {"\t", KeyTable.Home, KeyTable.End});
}
// The whole history searched backward and found nowhere: "The" is in every
// line, "Thx" in none.
void BM_ViewerFindWholeHistory(benchmark::State& state) {
  RunSession(state, {"?", "T", "h", "x", KeyTable.Enter});
}
void BM_ViewerFindHexWholeHistory(benchmark::State& state) {
  RunSession(state, {"/", "#", "F", "F", "0", "0", KeyTable.Enter, KeyTable.Home, "n"});
}

BENCHMARK(BM_ViewerOpenAndClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerHome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerPgUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerHexHomeEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerFindWholeHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerFindHexWholeHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace porteye
