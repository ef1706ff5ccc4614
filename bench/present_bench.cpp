// One frame of the terminal while a stream fills the receive window, drawn
// by the host terminal into a pty (tmux's terminal description) whose far
// end is read empty after each frame: at 115200 the window's rows moved up
// by a few, new rows at its bottom and the byte counter changed; at
// 921,600 the whole window new.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/terminal.h"

namespace porteye {
namespace {

using platform::host::HostTerminal;
using platform::host::kPageBytes;
using platform::host::kPageColumns;

constexpr int kWindowTop = 3;
constexpr int kWindowBottom = 19;

using Page = std::array<uint8_t, kPageBytes>;

void PutText(Page& page, int row, const std::string& text, uint8_t attribute) {
  for (int column = 0; column < kPageColumns; ++column) {
    const size_t cell = static_cast<size_t>(row * kPageColumns + column) * 2;
    page[cell] = column < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[column]) : ' ';
    page[cell + 1] = attribute;
  }
}

// The main screen after `lines` lines of a stream: a title, the counter,
// the window's last rows and the key bar.
Page PageAfter(int lines) {
  Page page{};
  for (int row = 0; row < 25; ++row) PutText(page, row, "", 0x07);
  PutText(page, 0, " COM1 115200 N81      Bytes " + std::to_string(lines * 57), 0x1F);
  const int window_rows = kWindowBottom - kWindowTop + 1;
  for (int row = 0; row < window_rows; ++row) {
    const int line = lines - window_rows + row;
    if (line < 0) continue;
    // Numbered round a cycle of the frames' 160 lines, so that the last
    // frame leads on to the first as a scroll too.
    PutText(page, kWindowTop + row,
            "block " + std::to_string(line % 160) +
                " line: The quick brown fox jumps over the lazy dog",
            0x07);
  }
  PutText(page, 24, " F1 Help  F2 Settings  F10 Quit", 0x70);
  return page;
}

// Presents the pages by turns, one a frame, into a pty of 80x25 with
// tmux's terminal description, reading its far end empty after each frame.
template <size_t kPages>
void PresentFrames(benchmark::State& state, const std::array<Page, kPages>& pages,
                   platform::CursorPosition cursor) {
  int master = -1;
  int slave = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  setenv("TERM", "tmux-256color", 1);
  {
    HostTerminal terminal(slave, slave);
    if (!terminal.Open()) {
      state.SkipWithError(terminal.OpenFailure().c_str());
    } else {
      char drain[65536];
      size_t frame = 0;
      int64_t written = 0;
      for (auto _ : state) {
        terminal.Present(pages[frame % kPages].data(), platform::pc::TextSize{}, cursor, true);
        ++frame;
        for (ssize_t n; (n = read(master, drain, sizeof drain)) > 0;) written += n;
      }
      state.SetBytesProcessed(written);
      terminal.Restore();
    }
  }
  close(slave);
  close(master);
}

void BM_PresentStreamFrame(benchmark::State& state) {
  // Frames of two and three new lines by turns, as 115200 baud of 57-byte
  // lines gives at 60 frames a second.
  std::array<Page, 64> pages;
  int lines = 40;
  for (size_t i = 0; i < pages.size(); ++i) {
    lines += i % 2 == 0 ? 2 : 3;
    pages[i] = PageAfter(lines);
  }
  PresentFrames(state, pages, {20, 0});
}

BENCHMARK(BM_PresentStreamFrame);

// A frame at 921,600 baud: 1,536 bytes of every value, more than the
// window holds, so each frame draws every cell of the window afresh.
void BM_PresentFullWindowFrame(benchmark::State& state) {
  std::array<Page, 16> pages;
  uint32_t received = 0;
  for (Page& page : pages) {
    received += 1536;
    page = PageAfter(0);
    PutText(page, 0, " COM1 921600 N81      Bytes " + std::to_string(received), 0x1F);
    // The window's cells are the stream's last ones, each byte a mix of
    // its place in the stream.
    uint32_t n = received - (kWindowBottom - kWindowTop + 1) * kPageColumns;
    for (int row = kWindowTop; row <= kWindowBottom; ++row) {
      for (int column = 0; column < kPageColumns; ++column, ++n) {
        const size_t cell = static_cast<size_t>(row * kPageColumns + column) * 2;
        page[cell] = static_cast<uint8_t>((n * 7u) ^ (n >> 5));
      }
    }
  }
  PresentFrames(state, pages, {kWindowBottom, 0});
}

BENCHMARK(BM_PresentFullWindowFrame);

}  // namespace
}  // namespace porteye
