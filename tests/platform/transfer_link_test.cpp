// The transfer link: a protocol program's bytes carried between it and the
// line behind a UART, the UART's line lent meanwhile, and ESC's cancel.
#include "platform/pc/transfer_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/pc/uart.h"
#include "platform/timing.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_clock.h"

namespace porteye::platform::pc {
namespace {

using testing::ScriptedLine;

using testing::TestClock;

// A program that takes what it is given and writes what the test says.
class FakeProgram final : public TransferProgram {
 public:
  std::string Package() const override { return "lrzsz"; }
  TransferStart Start(const TransferJob& job, int, std::string& why) override {
    jobs.push_back(job);
    why = "refused";
    return answer;
  }
  size_t Give(const uint8_t* data, size_t size) override {
    const size_t taken = std::min(size, room);
    room -= taken;
    given.append(reinterpret_cast<const char*>(data), taken);
    return taken;
  }
  size_t Take(uint8_t* buffer, size_t capacity) override {
    const size_t n = std::min(capacity, output.size());
    output.copy(reinterpret_cast<char*>(buffer), n);
    output.erase(0, n);
    return n;
  }
  bool Ended() override { return ended && output.empty(); }
  TransferProgress Progress() const override { return progress; }
  void Stop(bool hard) override { stops.push_back(hard); }
  int PollFd() const override { return -1; }

  TransferStart answer = TransferStart::kStarted;
  std::vector<TransferJob> jobs;
  std::string given;
  size_t room = 1 << 20;  // bytes it takes more before its input is full
  std::string output;
  bool ended = false;
  TransferProgress progress;
  std::vector<bool> stops;
};

class TransferLinkTest : public ::testing::Test {
 protected:
  TransferLinkTest() {
    auto line = std::make_unique<ScriptedLine>();
    line_ = line.get();
    uart_ = std::make_unique<Uart>(clock_, std::move(line));
    uart_->SetPacing(false);
    // The driver's open: OUT2, then the format; the line opens.
    uart_->Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    uart_->Write(kUartLcr, 0x03);
    link_ = std::make_unique<TransferLink>(
        clock_, [this](uint16_t base) { return base == 0x3F8 ? uart_.get() : nullptr; }, program_);
  }

  TransferStart Start(bool receive = false, std::string first = "",
                      TransferProtocol protocol = TransferProtocol::kZmodem) {
    TransferJob job;
    job.base_address = 0x3F8;
    job.protocol = protocol;
    job.receive = receive;
    job.file = "fw.bin";
    job.first_bytes = std::move(first);
    std::string why;
    return link_->Start(job, why);
  }
  // Time passes: the UART (with the program's turn) and the link run.
  void Run(uint64_t ns = 1'000'000) {
    clock_.now_ns += ns;
    uart_->ProgramTurn();
    uart_->Advance(clock_.now_ns);
    link_->Advance(clock_.now_ns);
  }
  bool DataReady() { return (uart_->Read(kUartLsr) & kLsrDataReady) != 0; }

  TestClock clock_;
  ScriptedLine* line_ = nullptr;
  std::unique_ptr<Uart> uart_;
  FakeProgram program_;
  std::unique_ptr<TransferLink> link_;
};

TEST_F(TransferLinkTest, BytesGoBothWaysBelowTheUartWhichHasTheLineBackAfter) {
  ASSERT_EQ(Start(true,
                  "**\x18"
                  "B00"),
            TransferStart::kStarted);
  EXPECT_TRUE(uart_->LineLent());
  line_->Feed(std::string("far end\0\xFF", 9));
  program_.output = std::string("near\x18\xFF", 6);
  Run();
  Run();
  EXPECT_EQ(program_.given, std::string("**\x18"
                                        "B00far end\0\xFF",
                                        15));
  EXPECT_EQ(line_->Sent(), std::string("near\x18\xFF", 6));
  EXPECT_FALSE(DataReady());  // the UART's receiver saw none of it
  std::string arrived;
  TransferProgress progress = link_->Poll(arrived);
  EXPECT_EQ(progress.state, TransferState::kRunning);
  EXPECT_EQ(arrived, std::string("far end\0\xFF", 9));
  EXPECT_EQ(progress.done, 9u);  // no report of its own: the bytes carried in

  program_.ended = true;
  program_.progress.state = TransferState::kDone;
  program_.progress.received = {"fw.bin"};
  Run();
  progress = link_->Poll(arrived);
  EXPECT_EQ(progress.state, TransferState::kDone);
  EXPECT_EQ(progress.received, std::vector<std::string>{"fw.bin"});
  EXPECT_FALSE(uart_->LineLent());
  line_->Feed("after");
  for (int i = 0; i < 5 && !DataReady(); ++i) Run();
  ASSERT_TRUE(DataReady());
  EXPECT_EQ(uart_->Read(kUartRbr), 'a');
  EXPECT_EQ(link_->Poll(arrived).state, TransferState::kDone);  // told again, nothing runs
}

TEST_F(TransferLinkTest, BytesWaitWhileTheProgramOrTheLineHasNoRoom) {
  ASSERT_EQ(Start(), TransferStart::kStarted);
  program_.room = 3;
  line_->SetRoom(2);
  line_->Feed("abcdef");
  program_.output = "123456";
  Run();
  EXPECT_EQ(program_.given, "abc");
  EXPECT_EQ(line_->Sent(), "12");
  program_.room = 100;
  line_->SetRoom(100);
  Run();
  EXPECT_EQ(program_.given, "abcdef");
  EXPECT_EQ(line_->Sent(), "123456");
  std::string arrived;
  program_.progress.done = 4096;
  program_.progress.size = 1000;
  EXPECT_EQ(link_->Poll(arrived).done, 1000u);  // never more than the size
}

TEST_F(TransferLinkTest, TheCancelGoesToBothEndsThenSigtermThenSigkill) {
  ASSERT_EQ(Start(), TransferStart::kStarted);
  program_.output = "data that waits";
  line_->SetRoom(4);
  Run();
  EXPECT_EQ(line_->Sent(), "data");
  line_->SetRoom(1000);
  link_->Cancel();
  const std::string cancel(kTransferCancel, sizeof kTransferCancel - 1);
  EXPECT_EQ(line_->Sent(), "data" + cancel);  // what waited is dropped
  EXPECT_EQ(program_.given, cancel);
  program_.output = "more";
  Run(kTransferCancelGraceNs - 2'000'000);
  EXPECT_EQ(line_->Sent(), "data" + cancel);  // nothing of the program's after the cancel
  EXPECT_TRUE(program_.stops.empty());
  Run(2'000'000);
  EXPECT_EQ(program_.stops, std::vector<bool>{false});
  Run(kTransferTermGraceNs);
  EXPECT_EQ(program_.stops, (std::vector<bool>{false, true}));
  program_.ended = true;
  program_.progress.state = TransferState::kFailed;
  Run();
  std::string arrived;
  EXPECT_EQ(link_->Poll(arrived).state, TransferState::kCancelled);
  EXPECT_FALSE(uart_->LineLent());
}

// An XMODEM or YMODEM block: its lead byte, number, complement, data and check.
std::string Block(char lead, int number, size_t data, size_t check) {
  std::string block{lead, static_cast<char>(number), static_cast<char>(255 - number)};
  block.append(data, static_cast<char>('a' + number));
  block.append(check, '\x7F');
  return block;
}

TEST_F(TransferLinkTest, AnXmodemOrYmodemSendsCancelGoesAfterTheBlockAndTheReceiversAnswer) {
  // A receiver that finds a block cut by CANs purges its input and asks
  // again, and one that reads CANs with a block purges them after its
  // answer: either way the cancel would never be seen.
  struct Case {
    TransferProtocol protocol;
    const char* request;  // the receiver's: 'C' for a CRC, NAK for a checksum
    char lead;
    size_t data, check;
  };
  const std::string cancel(kTransferCancel, sizeof kTransferCancel - 1);
  for (const Case& c : {Case{TransferProtocol::kYmodem, "C", '\x02', 1024, 2},
                        Case{TransferProtocol::kXmodem, "\x15", '\x01', 128, 1},
                        Case{TransferProtocol::kXmodem, "C", '\x01', 128, 2}}) {
    SCOPED_TRACE(c.request);
    program_ = FakeProgram{};  // each case a new program and nothing sent
    line_->ClearSent();
    ASSERT_EQ(Start(false, "", c.protocol), TransferStart::kStarted);
    line_->Feed(c.request);
    Run();
    const std::string one = Block(c.lead, 1, c.data, c.check);
    const std::string two = Block(c.lead, 2, c.data, c.check);
    // Block two is part on the line, part waiting for it, part still with
    // the program; block three is with the program.
    program_.output = one + two.substr(0, 60);
    line_->SetRoom(one.size() + 20);
    Run();
    ASSERT_EQ(line_->Sent(), one + two.substr(0, 20));
    program_.output = two.substr(60) + Block(c.lead, 3, c.data, c.check);
    line_->SetRoom(1 << 20);
    link_->Cancel();
    Run();
    Run();
    EXPECT_EQ(line_->Sent(), one + two);  // the receiver has yet to answer
    line_->Feed("\x06");
    Run();
    EXPECT_EQ(line_->Sent(), one + two + cancel);
    EXPECT_EQ(program_.given, std::string(c.request) + cancel + "\x06");
    // The program ends; its last bytes are dropped and the line goes back.
    program_.ended = true;
    program_.output.clear();
    Run();
    std::string arrived;
    EXPECT_EQ(link_->Poll(arrived).state, TransferState::kCancelled);
    EXPECT_EQ(line_->Sent(), one + two + cancel);
    EXPECT_FALSE(uart_->LineLent());
  }
}

TEST_F(TransferLinkTest, AnXmodemCancelGoesAtOnceBetweenBlocksAndAtLastWithoutAnAnswer) {
  const std::string cancel(kTransferCancel, sizeof kTransferCancel - 1);
  const std::string block = Block('\x01', 1, 128, 2);
  ASSERT_EQ(Start(false, "", TransferProtocol::kXmodem), TransferStart::kStarted);
  line_->Feed("C");
  Run();
  program_.output = block;
  Run();
  line_->Feed("\x06");
  Run();
  link_->Cancel();  // answered: the receiver waits for a block
  EXPECT_EQ(line_->Sent(), block + cancel);
  program_.ended = true;
  Run();
  std::string arrived;
  ASSERT_EQ(link_->Poll(arrived).state, TransferState::kCancelled);

  // A block the program never finishes, and a receiver that never answers.
  program_ = FakeProgram{};
  line_->ClearSent();
  ASSERT_EQ(Start(false, "", TransferProtocol::kXmodem), TransferStart::kStarted);
  program_.output = block.substr(0, 50);
  Run();
  link_->Cancel();
  program_.ended = true;
  Run(kTransferCancelAnswerNs - 2'000'000);
  EXPECT_EQ(line_->Sent(), block.substr(0, 50));
  EXPECT_EQ(link_->Poll(arrived).state, TransferState::kRunning);
  Run(2'000'000);
  EXPECT_EQ(line_->Sent(), block.substr(0, 50) + cancel);
  EXPECT_EQ(link_->Poll(arrived).state, TransferState::kCancelled);
}

TEST_F(TransferLinkTest, NoTransferWithoutAnOpenPortOrWhileOneRuns) {
  TransferJob job;
  job.base_address = 0x2F8;
  std::string why;
  EXPECT_EQ(link_->Start(job, why), TransferStart::kNoLine);
  EXPECT_TRUE(program_.jobs.empty());
  ASSERT_EQ(Start(), TransferStart::kStarted);
  EXPECT_EQ(Start(), TransferStart::kNoLine);
  EXPECT_EQ(program_.jobs.size(), 1u);
  program_.ended = true;
  Run();
  std::string arrived;
  link_->Poll(arrived);
  program_.answer = TransferStart::kNoProgram;
  EXPECT_EQ(Start(), TransferStart::kNoProgram);
  EXPECT_FALSE(uart_->LineLent());
}

}  // namespace
}  // namespace porteye::platform::pc
