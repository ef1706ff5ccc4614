#include "tests/support/scripted_machine.h"

#include <cstdio>
#include <cstdlib>

namespace porteye::testing {

using platform::pc::kPageCells;
using platform::pc::kTextColumns;
using platform::pc::kTextRows;

void ScriptedWaiter::Wait(uint64_t max_ns, const int* fds, size_t fd_count, bool* readable) {
  (void)fds;
  for (size_t i = 0; i < fd_count; ++i) readable[i] = true;
  if (fd_count > 0 && descriptors_ready_ && descriptors_ready_()) return;
  ++waits_;
  waited_ns_ += max_ns;
  time_.now_ns_ += max_ns;
}

bool ScriptedTerminal::NextKey(platform::pc::DecodedKey& key) {
  if (queue_.empty()) {
    if (++empty_reads_ > dry_limit_) {
      std::fprintf(stderr,
                   "scripted keyboard ran dry: the code under test read no key %llu times in a row "
                   "(push the keys it waits for)\n",
                   static_cast<unsigned long long>(empty_reads_));
      std::abort();
    }
    return false;
  }
  key = queue_.front();
  queue_.pop_front();
  empty_reads_ = 0;
  return true;
}

void ScriptedTerminal::Present(const uint8_t* page, platform::pc::TextSize size,
                               platform::CursorPosition cursor, bool cursor_visible) {
  (void)cursor;
  (void)cursor_visible;
  presented_.assign(page, page + static_cast<size_t>(size.columns * size.rows) * 2);
  presented_size_ = size;
  ++presents_;
  if (clock_ != nullptr) presented_at_ns_ = clock_->now_ns_;
}

ScriptedMachine::ScriptedMachine() {
  machine_ = std::make_unique<platform::pc::PcMachine>(time_, terminal_, waiter_);
  time_.auto_step_ns_ = 1000;
  terminal_.clock_ = &time_;
  previous_ = platform::Pc();
  Install();
}

ScriptedMachine::~ScriptedMachine() { platform::InstallMachine(previous_); }

void ScriptedMachine::Install() { platform::InstallMachine(machine_->Facilities()); }

void ScriptedMachine::SetFiles(platform::pc::DosFiles* files) {
  machine_->SetFiles(files);
  Install();
}

void ScriptedMachine::PushKey(const platform::KeyString& key, bool shift) {
  terminal_.queue_.push_back(platform::pc::DecodedKey{key, shift});
  terminal_.empty_reads_ = 0;
}

void ScriptedMachine::PushText(const std::string& text) {
  for (char ch : text) PushKey(std::string(1, ch));
}

void ScriptedMachine::AdvanceNs(uint64_t ns) {
  time_.now_ns_ += ns;
  machine_->Service();
}

void ScriptedMachine::AdvanceTicks(uint32_t ticks) {
  const uint64_t start = machine_->StartNs();
  const uint64_t now = time_.now_ns_;
  const uint64_t current = platform::pc::TicksAfterNs(now - start);
  const uint64_t target = start + platform::pc::NsOfTick(current + ticks);
  AdvanceNs(target > now ? target - now : 0);
}

ScriptedCell ScriptedMachine::Cell(int row, int column) const {
  const platform::pc::TextSize mode = machine_->Video().Mode();
  if (row < 1 || row > mode.rows || column < 1 || column > mode.columns) return ScriptedCell{};
  const uint8_t* page = machine_->Page0();
  const size_t index = static_cast<size_t>(((row - 1) * mode.columns + (column - 1)) * 2);
  return ScriptedCell{page[index], page[index + 1]};
}

std::string ScriptedMachine::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= machine_->Video().Mode().columns; ++column)
    text.push_back(static_cast<char>(Cell(row, column).ch));
  return text;
}

std::vector<uint8_t> ScriptedMachine::ScreenBytes() const {
  const platform::pc::TextSize mode = machine_->Video().Mode();
  const uint8_t* page = machine_->Page0();
  return std::vector<uint8_t>(page, page + static_cast<size_t>(mode.columns * mode.rows) * 2);
}

ScriptedCursor ScriptedMachine::Cursor() const {
  const platform::pc::VideoBiosState& bios = machine_->VideoBios();
  return ScriptedCursor{bios.cursor[0].row + 1, bios.cursor[0].column + 1, bios.cursor_visible};
}

void ScriptedMachine::FillScreen(uint8_t ch, uint8_t attr) {
  const uint16_t segment = machine_->DisplaySegment();
  for (int cell = 0; cell < kPageCells; ++cell) {
    machine_->Vram().WriteWord(segment, static_cast<uint16_t>(cell * 2),
                               static_cast<uint16_t>(ch | (attr << 8)));
  }
}

void ScriptedMachine::SetCrtController(uint8_t value) {
  platform::pc::AdapterAnswers answers = machine_->Adapter();
  answers.crt_controller = value;
  machine_->SetAdapter(answers);
}

void ScriptedMachine::SetMonoStatusToggles(bool toggles) {
  platform::pc::AdapterAnswers answers = machine_->Adapter();
  answers.mono_status_toggles = toggles;
  machine_->SetAdapter(answers);
}

void ScriptedMachine::SetDisplayCombination(uint8_t al, uint8_t bl) {
  platform::pc::AdapterAnswers answers = machine_->Adapter();
  answers.display_combination = platform::DisplayCombination{al, bl};
  machine_->SetAdapter(answers);
}

void ScriptedMachine::SetEga(uint8_t bl, uint8_t bh, uint8_t cl) {
  platform::pc::AdapterAnswers answers = machine_->Adapter();
  answers.ega = platform::EgaInfo{bl, bh, cl};
  machine_->SetAdapter(answers);
}

void ScriptedMachine::SetRetraceBits(std::vector<uint8_t> bits) {
  platform::pc::AdapterAnswers answers = machine_->Adapter();
  answers.retrace_bits = std::move(bits);
  machine_->SetAdapter(answers);
}

}  // namespace porteye::testing
