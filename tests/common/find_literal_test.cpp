/*
 * Checks find_literal against a table of hand-worked answers, then against std::string::find on
 * random short texts.
 */
#include "corvane/common/text/find_literal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using corvane::text::find_literal;

namespace {

constexpr auto npos = std::string_view::npos;

TEST(FindLiteral, Cases) {
  struct Case {
    std::string text;
    std::string needle;
    std::size_t from;
    std::size_t want;
  };
  // The needle starts at index 40, after a run without any of its bytes, so a search from 40 still
  // finds it and one from 41 gives npos.
  const std::string long_tail = std::string(40, 'x') + "import";
  const Case cases[] = {
      {"", "import", 0, npos},
      {"import", "import", 0, 0},
      {"import", "import", 1, npos},
      {"abc", "", 2, 2},
      {"abc", "a", 4, npos},
      {"a.b", ".", 0, 1},
      {"impor", "import", 0, npos},
      {long_tail, "import", 0, 40},
      {long_tail, "import", 40, 40},
      {long_tail, "import", 41, npos},
      // First and last bytes line up at the right distance but the middle differs.
      {std::string(20, ' ') + "ixxxxt import", "import", 0, 27},
      {"#include #include", "#include", 1, 9},
      {std::string(32, 'i') + "it", "it", 0, 32},
  };
  for (const Case& c : cases) EXPECT_EQ(find_literal(c.text, c.needle, c.from), c.want) << c.text << " / " << c.needle;
}

TEST(FindLiteral, AgreesWithStringFind) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 3), len(0, 70), nlen(1, 5);
  // Four byte values, one above ASCII, keep full and partial matches frequent in short random
  // strings.
  const char alphabet[] = {'a', 'b', '\n', '\xc3'};
  for (int round = 0; round < 5000; ++round) {
    std::string text, needle;
    for (int n = len(rng); n > 0; --n) text += alphabet[byte(rng)];
    for (int n = nlen(rng); n > 0; --n) needle += alphabet[byte(rng)];
    // The remainder runs from 0 to text.size() inclusive, so a search starting at the very end is
    // covered too: round 7 with 4 bytes gives 7 % 5 = 2.
    const std::size_t from = text.empty() ? 0 : static_cast<std::size_t>(round) % (text.size() + 1);
    ASSERT_EQ(find_literal(text, needle, from), text.find(needle, from)) << round;
  }
}

}  // namespace
