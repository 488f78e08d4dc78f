#include "corvane/common/md5_lanes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/common/md5.hpp"

using namespace corvane;

namespace {

void expect_each_like_one_by_one(const std::vector<std::string_view>& texts) {
  const std::vector<std::string> got = md5::hex8_each(texts);
  ASSERT_EQ(got.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(got[i], md5::hex8(texts[i]))
        << "text " << i << " of " << texts.size() << ", " << texts[i].size() << " bytes";
}

}  // namespace

TEST(Md5Lanes, KnownDigestsAndPaddingEdges) {
  EXPECT_TRUE(md5::hex8_each({}).empty());
  const std::vector<std::string_view> known = {"", "The quick brown fox jumps over the lazy dog"};
  EXPECT_EQ(md5::hex8_each(known), (std::vector<std::string>{"d41d8cd9", "9e107d9d"}));

  // Lengths around the block size and the point where the length field no
  // longer fits in the last block, in every lane position.
  const std::string pool(300, 'a');
  std::vector<std::string_view> edges;
  for (const std::size_t len : {0, 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 255})
    edges.push_back(std::string_view(pool).substr(0, len));
  expect_each_like_one_by_one(edges);
}

// Texts of mixed lengths in batches of every size, so that lanes finish and
// take new texts at different times.
TEST(Md5Lanes, RandomBatchesMatchOneByOne) {
  std::mt19937 gen(20261217);
  std::string pool(20000, '\0');
  for (char& c : pool) c = static_cast<char>(gen());
  for (std::size_t batch = 1; batch <= 40; ++batch) {
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < batch; ++i) {
      const std::size_t len = gen() % (i % 4 == 0 ? 5000 : 150);
      texts.push_back(std::string_view(pool).substr(gen() % (pool.size() - len), len));
    }
    expect_each_like_one_by_one(texts);
  }
}
