#include "corvane/common/json/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvane::json::nests_deeper_than;

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  const struct {
    std::string text;
    std::size_t limit;
    bool deeper;
  } cases[] = {
      {"", 0, false},
      {"{}", 0, true},
      {"{}", 1, false},
      {"[[1], {\"a\": [2]}]", 2, true},
      {"[[1], {\"a\": [2]}]", 3, false},
      {"[[1], [2], [3], [4]]", 2, false},  // siblings do not add up
      {"[\"[[[[{{{{\"]", 1, false},
      {"[\"\\\"[[[[\"]", 1, false},  // an escaped quote does not end the string
      {"[\"\\\\\", [[1]]]", 2, true},  // an escaped backslash does
      {"]]]]{[", 2, false},           // stray closers do not go below zero
      {"]]]]{[[", 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(nests_deeper_than(c.text, c.limit), c.deeper) << c.text << " / " << c.limit;
  EXPECT_TRUE(nests_deeper_than(std::string(100000, '[')));
  EXPECT_FALSE(nests_deeper_than(std::string(256, '[') + std::string(256, ']')));
}

}  // namespace
