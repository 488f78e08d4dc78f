#include "corvane/common/text/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace t = corvane::text;

TEST(DecodeFileBytes, DropsIllFormedSequencesAndResynchronises) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\xE2\x82" "A", "aA"},                  // truncated sequence: the next byte survives
      {"\xED\xA0\x80x", "x"},                    // encoded surrogate
      {"\xC0\x80y", "y"},                        // overlong NUL
      {"\xE0\x80\x80z", "z"},                    // overlong three-byte form
      {"\xF4\x90\x80\x80q", "q"},                // above U+10FFFF
      {"\xF5\xFF\xFE", ""},                      // never-valid bytes
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"a\r\xFF\nb", "a\nb"},                    // bytes dropped before line ends are translated
      {"\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},       // BOM kept as U+FEFF
  };
  for (const auto& c : cases) EXPECT_EQ(t::decode_file_bytes(c.in), c.out) << c.in;
}

TEST(CodePoints, CutsNeverSplitACharacter) {
  const std::string s = "h\xC3\xA9llo w\xF0\x9F\x98\x80rld";  // "héllo w😀rld"
  EXPECT_EQ(t::cp_length(s), 11u);
  EXPECT_EQ(t::cp_prefix(s, 2), "h\xC3\xA9");
  EXPECT_EQ(t::cp_prefix(s, 100), s);
  EXPECT_EQ(t::cp_to_byte(s, 7), 8u);  // before the four-byte character
  EXPECT_EQ(t::cp_to_byte(s, 8), 12u);
}

// Offsets are found eight bytes at a time; every cut of random mixed-width
// text must land where a byte-by-byte count puts it, at word edges too.
TEST(CodePoints, OffsetsAgreeWithAByteCount) {
  const char* chars[] = {"a", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string s;
    std::vector<std::size_t> starts;
    const int n = static_cast<int>(rng() % 40);
    const int mix = static_cast<int>(rng() % 5) + 1;  // some strings stay ASCII
    for (int k = 0; k < n; ++k) {
      starts.push_back(s.size());
      s += chars[rng() % static_cast<unsigned>(mix)];
    }
    for (std::size_t cp = 0; cp <= starts.size() + 1; ++cp) {
      const std::size_t want = cp < starts.size() ? starts[cp] : s.size();
      EXPECT_EQ(t::cp_to_byte(s, cp), want) << s << " " << cp;
      EXPECT_EQ(t::cp_prefix(s, cp), s.substr(0, want)) << s << " " << cp;
    }
  }
}

// Validity is checked sixteen and eight ASCII bytes at a time; a bad or
// multi-byte sequence anywhere, at block edges too, must still be judged as
// the sequence-by-sequence decoding judges it.
TEST(DecodeFileBytes, ValidityAgreesWithTheDecoding) {
  const char* pieces[] = {"abcdefg",          "x",    "\n\r", "\xC3\xA9", "\xE2\x82\xAC",
                          "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\x80"};
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int bad = static_cast<int>(rng() % 2) == 0 ? 6 : 9;  // half the strings stay well formed
    for (int k = static_cast<int>(rng() % 30); k > 0; --k) s += pieces[rng() % static_cast<unsigned>(bad)];
    EXPECT_EQ(t::is_valid_utf8(s), t::drop_invalid_utf8(s) == s) << s;
    EXPECT_EQ(t::decode_file_bytes(s),
              t::replace_all(t::replace_all(t::drop_invalid_utf8(s), "\r\n", "\n"), "\r", "\n"));
  }
}

TEST(SplitLines, SplitsOnlyAtLineFeed) {
  EXPECT_TRUE(t::split_lines("").empty());
  EXPECT_EQ(t::split_lines("a\nb\n").size(), 2u);
  EXPECT_EQ(t::split_lines("a\n\nb").size(), 3u);
  const auto lines = t::split_lines("a\fb\xE2\x80\xA8" "c\nd");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a\fb\xE2\x80\xA8" "c");
}

TEST(Case, LowerIsFullUnicodeMapping) {
  EXPECT_EQ(t::to_lower("GetUserName"), "getusername");
  EXPECT_EQ(t::to_lower("CAF\xC3\x89"), "caf\xC3\xA9");
  EXPECT_EQ(t::to_lower("\xC4\xB0"), "i\xCC\x87");  // U+0130 lower-cases to two code points
  EXPECT_TRUE(t::is_upper(U'\u00C9'));
  EXPECT_FALSE(t::is_upper(U'_'));
  EXPECT_FALSE(t::is_upper(U'7'));
}

// The buffer form gives to_lower's text, and hands back the text itself
// when nothing in it lower-cases.
TEST(Case, LowerIntoAgreesWithLower) {
  std::string buffer = "left over";
  for (const char* s :
       {"", "get_user.py", "GetUserName", "fs/ext4/Kconfig", "CAF\xC3\x89", "caf\xC3\xA9", "\xC4\xB0X", "\xE2\x84\xAA",
        "\xCE\xA3\xCE\xA3 \xCE\xA3",
        // Longer texts: upper case or non-ASCII before, at and after each eight bytes.
        "drivers/net/ethernet/intel/e1000/e1000_main.c", "drivers/net/ethernet/Intel/e1000/e1000_main.c", "abcdefgH",
        "abcdefghijklmnoP", "abcdefgh\xC3\x89", "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{~\x7f", "@@@@@@@@[[[[[[[[",
        "abcdefghijklmn\xE2\x84\xAA"}) {
    const std::string_view got = t::to_lower_into(s, buffer);
    EXPECT_EQ(got, t::to_lower(s)) << s;
    if (t::is_ascii(s) && got == s) {
      EXPECT_EQ(got.data(), s) << s;
    }
  }
}

TEST(Whitespace, FollowsTheIsspaceSet) {
  EXPECT_TRUE(t::is_space(0x1C));
  EXPECT_TRUE(t::is_space(0xA0));
  EXPECT_FALSE(t::is_space(0xFEFF));
  EXPECT_FALSE(t::is_space(0x200B));
  EXPECT_EQ(t::strip("\xC2\xA0 x y\t\n"), "x y");
  const auto parts = t::split_ws("  a  b\xE3\x80\x80" "c ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2], "c");
  EXPECT_EQ(t::strip_chars("__init__", "_"), "init");
  EXPECT_EQ(t::leading_space_count("\t  x"), 3u);
}
