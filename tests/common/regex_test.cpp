#include "corvane/common/regex.hpp"

#include <gtest/gtest.h>

#include <string>

using corvane::re::Regex;
using corvane::re::Status;
namespace re = corvane::re;

TEST(Regex, UnicodeClassesAndLineFeedOnlyNewlines) {
  EXPECT_EQ(Regex(R"(\w+)").search("caf\xC3\xA9!")->group(), "caf\xC3\xA9");
  EXPECT_TRUE(Regex(R"(^\s$)").test("\xC2\xA0"));
  // "^" under multi-line matches after "\n" only, not after "\r" or U+2028.
  EXPECT_EQ(Regex("^b", re::M).find_all("a\nb\rb\xE2\x80\xA8" "b").size(), 1u);
  EXPECT_TRUE(Regex("a.b").test("a\rb"));
  EXPECT_FALSE(Regex("a.b").test("a\nb"));
  EXPECT_TRUE(Regex("a.b", re::S).test("a\nb"));
  EXPECT_TRUE(Regex("CAF\xC3\x89", re::I).test("caf\xC3\xA9"));
}

TEST(Regex, GroupThatDidNotTakePartDiffersFromEmptyGroup) {
  const Regex r(R"re(^(?P<pub>pub\s+)?fn\s+(\w+)(x*))re");
  const auto m1 = r.search("fn go");
  ASSERT_TRUE(m1);
  EXPECT_FALSE(m1->matched("pub"));
  EXPECT_TRUE(m1->matched(3));
  EXPECT_EQ(m1->group(3), "");
  EXPECT_EQ(m1->group(2), "go");
  const auto m2 = r.search("pub fn go");
  EXPECT_TRUE(m2->matched("pub"));
  EXPECT_EQ(m2->group("pub"), "pub ");
}

TEST(Regex, FindAllAdvancesPastEmptyMatches) {
  std::string joined;
  for (const auto& m : Regex("x*").find_all("axxb\xC3\xA9")) joined += "[" + std::string(m.group()) + "]";
  EXPECT_EQ(joined, "[][xx][][][]");  // matches Python's re.findall
  EXPECT_EQ(Regex(",").split("a,,b").size(), 3u);
  EXPECT_EQ(Regex(R"((\w+)@(\w+))").sub("me@host you@there", R"(\2/\1)"), "host/me there/you");
}

TEST(Regex, AnchoredAndFullMatch) {
  const Regex r("ab|abc");
  EXPECT_FALSE(r.match("xab"));
  EXPECT_TRUE(r.match("xab", 1));
  EXPECT_TRUE(Regex("ab|abc").fullmatch("abc"));
  EXPECT_FALSE(Regex("ab").fullmatch("abc"));
  // An anchored attempt past the start still sees the text before it.
  EXPECT_TRUE(Regex("(?<=a)b").match("ab", 1));
  EXPECT_FALSE(Regex("^b").match("ab", 1));
  const auto m = Regex(R"((\w+)=(\d*))").fullmatch("key=");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->matched(2));
  EXPECT_EQ(m->group(1), "key");
}

TEST(Regex, MatchLimitEndsThePassInsteadOfLookingLikeNoMatch) {
  // Catastrophic backtracking: nested quantifiers on a long run with no end.
  const Regex r(R"((a+)+$)");
  const std::string subject = std::string(5000, 'a') + "b";
  re::Match m;
  EXPECT_EQ(r.exec(subject, 0, m), Status::Limit);
  int seen = 0;
  EXPECT_EQ(r.for_each(subject, [&](const re::Match&) { return ++seen, true; }), Status::Limit);
  EXPECT_EQ(seen, 0);
}

TEST(Regex, BadPatternIsAProgrammingError) { EXPECT_THROW(Regex("(unclosed"), std::logic_error); }
