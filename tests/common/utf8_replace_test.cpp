/*
 * Checks that replace_invalid_utf8 puts one U+FFFD in place of each maximal ill-formed subpart and
 * leaves well-formed text and line ends alone.
 */
#include <gtest/gtest.h>

#include "corvane/common/text/text.hpp"

using corvane::text::replace_invalid_utf8;

// Truncated F0 9F 98 could still begin a character, so it is one subpart; A0 cannot follow ED, so
// those bytes are replaced singly.
TEST(ReplaceInvalidUtf8, OneReplacementPerMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain caf\xC3\xA9", "plain caf\xC3\xA9"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xF0\x9F\x98", R},                 // truncated 4-byte sequence: one subpart
      {"\xED\xA0\x80", R + R + R},         // encoded surrogate: three
      {"\xE0\x80\xAF", R + R + R},         // overlong: three
      {"\xC3", R},                         // cut at the end
      {"x\xF0\x9F\x98" "y\xF0\x9F\x98\x80", "x" + R + "y\xF0\x9F\x98\x80"},
      {"\r\n stays", "\r\n stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_invalid_utf8(c.in), c.out) << c.in;
}
