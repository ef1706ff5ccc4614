// The host terminal at the size it has: pages of any size drawn whole once,
// and a storm of resizes drawn as one frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/host/terminal.h"

namespace porteye::testing {
namespace {

using platform::host::HostTerminal;
using platform::host::PageShadow;
using platform::pc::TextSize;

// A page of the size, each row its own letter.
std::vector<uint8_t> PageOf(TextSize size) {
  // Two bytes a cell, the character and then its attribute, so 80x25 takes 4000 bytes.
  std::vector<uint8_t> page(static_cast<size_t>(size.columns * size.rows) * 2);
  for (size_t cell = 0; cell < page.size() / 2; ++cell) {
    // The letters start again after row 26: row index 33 gives 33 % 26 = 7, an H, the same as row
    // index 7.
    page[cell * 2] = static_cast<uint8_t>('A' + cell / static_cast<size_t>(size.columns) % 26);
    page[cell * 2 + 1] = 0x07;
  }
  return page;
}

TEST(PageShadowSize, APageOfAnotherSizeIsDrawnWholeThenOnlyWhereItChanges) {
  for (const TextSize size : {TextSize{132, 43}, TextSize{81, 24}, TextSize{255, 64}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    PageShadow shadow;
    shadow.SetSize(size);
    std::vector<uint8_t> page = PageOf(size);
    int cells = 0;
    shadow.Update(page.data(), [&](int, int, int count) { cells += count; });
    EXPECT_EQ(cells, size.columns * size.rows);
    // The last cell of the page, and a row moved: a scroll, its rows not
    // drawn again.
    page[page.size() - 2] = 'z';
    cells = 0;
    // Starts at -1, which no row or column can be, so an update that reports no run cannot pass
    // for one at the right place.
    int last_row = -1;
    int last_column = -1;
    shadow.Update(page.data(), [&](int row, int column, int count) {
      cells += count;
      last_row = row;
      last_column = column;
    });
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(last_row, size.rows - 1);
    EXPECT_EQ(last_column, size.columns - 1);
    // Drops the top row and fills the bottom one with zero bytes, so each row holds what the row
    // below it held: the page scrolled up by one.
    std::vector<uint8_t> scrolled(page.begin() + size.columns * 2, page.end());
    scrolled.resize(page.size(), 0);
    const auto moved = shadow.FindMovedRows(scrolled.data());
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->shift, 1);
    // The shadow was not updated with the scrolled page and still has A's in its top row where
    // this page has B's, so zero cells means the shift is counted in.
    EXPECT_EQ(shadow.CellsToDraw(scrolled.data(), 0, 1), 0);
  }
}

class HostTerminalSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // Drain reads until nothing is left; on a blocking master its last read would hang the test.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // The clear sequence the tests look for is the one of this terminal type, so it is set before
    // a test opens the terminal.
    setenv("TERM", "xterm", 1);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  std::string Drain() {
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }
  // The pty is not this process's controlling terminal, so the new size brings no SIGWINCH by
  // itself: the tests raise it after this call.
  void SetSize(int columns, int rows) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Steps on by one character, so overlapping matches count: 150 A's hold a run of 149 twice. A
    // row drawn in pieces with escapes between them counts as none.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  // gtest runs TearDown even when SetUp fails; close on -1 then just returns an error.
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(HostTerminalSizeTest, AStormOfResizesIsDrawnOnceAtTheNextFrame) {
  HostTerminal terminal(slave_, slave_);
  ASSERT_TRUE(terminal.Open()) << terminal.OpenFailure();
  std::vector<uint8_t> page = PageOf({80, 25});
  terminal.Present(page.data(), {80, 25}, {0, 0}, true);
  Drain();
  for (int i = 0; i < 50; ++i) {
    // The last pass, i = 49, leaves 149 columns and 30 + 4 = 34 rows, the size expected below.
    SetSize(100 + i, 30 + i % 5);
    raise(SIGWINCH);
    terminal.ServiceSignals();
  }
  EXPECT_EQ(Drain(), "") << "a resize wrote before the frame";
  EXPECT_EQ(terminal.Size(), (TextSize{149, 34}));
  page = PageOf({149, 34});
  terminal.Present(page.data(), {149, 34}, {3, 0}, true);
  const std::string frame = Drain();
  EXPECT_EQ(Count(frame, "\x1b[H\x1b[2J"), 1u) << "not one clear";
  // Rows 1 and 27 are A's, rows 8 and 34 H's: each drawn once, whole.
  EXPECT_EQ(Count(frame, std::string(149, 'A')), 2u);
  EXPECT_EQ(Count(frame, std::string(149, 'H')), 2u);
  // The same page again: nothing to write.
  terminal.Present(page.data(), {149, 34}, {3, 0}, true);
  EXPECT_EQ(Drain(), "");
  terminal.Restore();
}

TEST_F(HostTerminalSizeTest, BelowEightyByTwentyFourTheNoticeShows) {
  HostTerminal terminal(slave_, slave_);
  ASSERT_TRUE(terminal.Open()) << terminal.OpenFailure();
  std::vector<uint8_t> page = PageOf({80, 25});
  terminal.Present(page.data(), {80, 25}, {0, 0}, true);
  Drain();
  // One column too few with rows to spare, so the width alone must bring the notice.
  SetSize(79, 30);
  raise(SIGWINCH);
  terminal.ServiceSignals();
  terminal.Present(page.data(), {80, 25}, {0, 0}, true);
  EXPECT_NE(Drain().find("porteye needs an 80x24 terminal"), std::string::npos);
  SetSize(80, 24);
  raise(SIGWINCH);
  terminal.ServiceSignals();
  page = PageOf({80, 24});
  terminal.Present(page.data(), {80, 24}, {0, 0}, true);
  const std::string frame = Drain();
  EXPECT_EQ(frame.find("porteye needs"), std::string::npos);
  // Row 24 has index 23, and 'A' + 23 is 'X'. The match needs all 80 cells in one unbroken run,
  // the bottom-right one included.
  EXPECT_NE(frame.find(std::string(80, 'X')), std::string::npos) << "row 24 not drawn";
  terminal.Restore();
}

}  // namespace
}  // namespace porteye::testing
