/*
 * Drives the byte queue with interleaved appends and partial sends and compares it with a plain
 * deque or literal text. Bytes go in through push_back or Append and leave at the front through
 * Consume, and the contents are read back as one contiguous block.
 */
#include "platform/host/byte_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

namespace porteye::platform::host {
namespace {

std::string Text(const ByteQueue& q) {
  // The iterators and data() with size() must describe the same range, so each look at the text
  // checks that too.
  EXPECT_EQ(q.end() - q.begin(), static_cast<std::ptrdiff_t>(q.size()));
  return std::string(reinterpret_cast<const char*>(q.data()), q.size());
}

// Sends of every size against appends of every size: the queue gives the
// bytes in the order they came, whichever way its storage was closed up.
TEST(ByteQueueTest, GivesTheBytesInOrderThroughPartialSends) {
  for (size_t append = 1; append <= 9; ++append) {
    for (size_t send = 1; send <= 9; ++send) {
      ByteQueue q;
      std::deque<uint8_t> model;
      uint8_t next = 0;
      for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < append; ++i, ++next) {
          q.push_back(next);
          model.push_back(next);
        }
        // Clipped to what is queued: appends of 1 with sends of 9 empty it each round.
        const size_t n = std::min(send, q.size());
        ASSERT_EQ(Text(q), std::string(model.begin(), model.end()))
            << "appends of " << append << ", sends of " << send << ", round " << round;
        q.Consume(n);
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
      }
      EXPECT_EQ(q.size(), model.size());
    }
  }
}

TEST(ByteQueueTest, AllSentLeavesItEmptyAndAppendsFollowInOrder) {
  ByteQueue q;
  q.Append({'a', 'b', 'c'});
  const uint8_t more[] = {'d', 'e'};
  q.Append(more, sizeof more);
  q.Consume(2);
  EXPECT_EQ(Text(q), "cde");
  q.Consume(3);
  EXPECT_TRUE(q.empty());
  q.push_back('f');
  EXPECT_EQ(Text(q), "f");
  q.clear();
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace porteye::platform::host
