#include "corvane/common/text/byte_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace text = corvane::text;
using text::StringStops;

namespace {

// Texts of every length up to a few blocks, drawn from bytes that sit on each
// side of every kernel's boundaries, so that each position of a block and the
// tail after the last whole block hold a hit and a near miss.
std::vector<std::string> samples() {
  const std::string alphabet = std::string("a \t\n\r\"\\/\x1f\x7f\x80\xc3\xff{", 14) + '\0';
  std::mt19937 gen(26);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> sparse(0, 9);
  std::vector<std::string> out;
  for (std::size_t len = 0; len <= 80; ++len) {
    for (int round = 0; round < 12; ++round) {
      // Mostly plain letters, so that long runs and blocks without a hit occur.
      std::string s;
      for (std::size_t i = 0; i < len; ++i) s += sparse(gen) < round % 10 ? alphabet[pick(gen)] : 'a';
      out.push_back(std::move(s));
    }
  }
  return out;
}

template <StringStops S>
void check_string_stops() {
  for (const std::string& s : samples()) {
    // Every start inside the text, so that blocks fall at every alignment.
    for (std::size_t from = 0; from <= s.size(); from += 7) {
      const char* p = s.data() + from;
      const char* lim = s.data() + s.size();
      ASSERT_EQ(text::find_string_stop<S>(p, lim) - s.data(), text::plain::find_string_stop<S>(p, lim) - s.data())
          << static_cast<int>(S) << " in " << testing::PrintToString(s) << " from " << from;
    }
  }
}

TEST(ByteScan, StringStopsAgreeWithThePlainLoop) {
  check_string_stops<StringStops::Json>();
  check_string_stops<StringStops::JsonOrHigh>();
  check_string_stops<StringStops::Escaped>();
}

TEST(ByteScan, StringStopSetsDifferOnlyWhereMeant) {
  struct Case {
    unsigned char byte;
    bool json, json_or_high, escaped;
  };
  const Case cases[] = {
      {'"', true, true, true},      {'\\', true, true, true},     {0x00, true, true, true},
      {0x1F, true, true, true},     {' ', false, false, false},   {'/', false, false, false},
      {0x7E, false, false, false},  {0x7F, false, false, true},   {0x80, false, true, true},
      {0xFF, false, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::plain::is_string_stop<StringStops::Json>(c.byte), c.json) << int(c.byte);
    EXPECT_EQ(text::plain::is_string_stop<StringStops::JsonOrHigh>(c.byte), c.json_or_high) << int(c.byte);
    EXPECT_EQ(text::plain::is_string_stop<StringStops::Escaped>(c.byte), c.escaped) << int(c.byte);
  }
}

TEST(ByteScan, FindEitherAgreesWithThePlainLoop) {
  const std::pair<char, char> pairs[] = {{'\n', '\\'}, {'"', '"'}, {'\x80', '\0'}, {'{', 'z'}};
  for (const std::string& s : samples()) {
    for (const auto& [a, b] : pairs) {
      for (std::size_t from = 0; from <= s.size() + 1; from += 5) {
        ASSERT_EQ(text::find_either(s, from, a, b), text::plain::find_either(s, from, a, b))
            << testing::PrintToString(s) << " from " << from;
      }
    }
  }
}

TEST(ByteScan, SkipAsciiAgreesWithThePlainLoop) {
  for (const std::string& s : samples()) {
    for (std::size_t from = 0; from <= s.size(); from += 3) {
      ASSERT_EQ(text::skip_ascii(s.data() + from, s.data() + s.size()),
                text::plain::skip_ascii(s.data() + from, s.data() + s.size()))
          << testing::PrintToString(s) << " from " << from;
    }
  }
}

TEST(ByteScan, LineFeedsAgreeWithThePlainLoop) {
  for (const std::string& s : samples()) {
    if (s.size() >= 64) {
      ASSERT_EQ(text::line_feed_mask64(s.data()), text::plain::line_feed_mask64(s.data()));
    }
    for (std::size_t from = 0; from <= s.size(); from += 9) {
      std::vector<std::size_t> got, want;
      text::each_line_feed(s, from, [&](std::size_t i) { return got.push_back(i), true; });
      for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == '\n') want.push_back(i);
      ASSERT_EQ(got, want) << testing::PrintToString(s) << " from " << from;
    }
  }
  // The callback stops the walk at the first false, inside a block.
  std::vector<std::size_t> seen;
  text::each_line_feed(std::string(40, '\n'), 0, [&](std::size_t i) { return seen.push_back(i), seen.size() < 3; });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
