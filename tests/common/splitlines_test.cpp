/*
 * Checks splitlines against a table of texts and their expected lines, then with a line limit as
 * second argument.
 */
#include "corvane/common/text/splitlines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using corvane::text::splitlines;
using Lines = std::vector<std::string_view>;

TEST(SplitLinesAtEveryBoundary, BoundariesAndEnds) {
  // Some literals are split after a hex escape because the next letter is itself a hex digit and
  // would join the escape.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\vb\fc\x1c" "d", {"a", "b", "c", "d"}},
      {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d", {"a", "b", "c", "d"}},
      // A no-break space and a unit separator are white space, not line ends.
      {"a\xc2\xa0" "b\x1f" "c", {"a\xc2\xa0" "b\x1f" "c"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(splitlines(text), lines) << text;
}

TEST(SplitLinesAtEveryBoundary, StopsAfterTheRequestedLines) {
  // Text past the limit is dropped, not joined to the last line returned.
  EXPECT_EQ(splitlines("1\n2\n3\n4", 2), (Lines{"1", "2"}));
  EXPECT_EQ(splitlines("1\n2", 5), (Lines{"1", "2"}));
}
