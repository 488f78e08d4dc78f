#include "corvane/common/text/line_feeds.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using corvane::text::append_line_feeds;

namespace {

std::vector<std::size_t> one_by_one(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') out.push_back(i);
  return out;
}

// Line feeds at the edges of the sixteen-byte blocks and in the tail after the
// last whole block, beside bytes above 0x7F; appended after what is there.
TEST(LineFeeds, EveryOffsetInOrder) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> byte(0, 5);
  const char pieces[] = {'\n', 'a', ' ', '\r', '\xC3', '\x8A'};
  for (std::size_t len = 0; len < 70; ++len) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      for (std::size_t i = 0; i < len; ++i) text += pieces[byte(gen)];
      std::vector<std::size_t> got = {99};
      append_line_feeds(text, got);
      std::vector<std::size_t> want = one_by_one(text);
      want.insert(want.begin(), 99);
      ASSERT_EQ(got, want) << "length " << len;
    }
  }
  std::vector<std::size_t> all;
  append_line_feeds(std::string(33, '\n'), all);
  EXPECT_EQ(all.size(), 33u);
  EXPECT_EQ(all.back(), 32u);
}

}  // namespace
