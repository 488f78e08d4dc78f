#include "corvane/common/regex.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

TEST(Regex, AnchoredMatch) {
  const Regex r("ab|abc");
  EXPECT_FALSE(r.match("xab"));
  EXPECT_TRUE(r.match("xab", 1));
  // An anchored attempt past the start still sees the text before it.
  EXPECT_TRUE(Regex("(?<=a)b").match("ab", 1));
  EXPECT_FALSE(Regex("^b").match("ab", 1));
  // A group that took part but matched nothing.
  const auto m = Regex(R"((\w+)=(\d*))").match("key=");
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

// One pattern shared by threads that each first ask for a variant of it
// (anchored, anchored in windows, searching in windows): each variant is made
// once and every thread gets the same answers.
TEST(Regex, SharedBetweenThreads) {
  const Regex r(R"((\w+)=(\d+))");
  std::vector<std::string> found(8);
  {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t)
      threads.emplace_back([&, t] {
        for (int k = 0; k < 200; ++k) {
          const std::string text = "x a" + std::to_string(k) + "=" + std::to_string(k * 7);
          const auto anchored = r.match(text, 2);
          const re::ScopedBudgetRules small({.window = 4});
          re::Budget anchored_budget(text.size()), budget(text.size());
          const auto anchored_windowed = r.match(text, 2, &anchored_budget);
          const auto windowed = r.search(text, 0, &budget);
          if (k == 199)
            found[t] = std::string(anchored->group(2)) + "/" + std::string(anchored_windowed->group(1)) + "/" +
                       std::string(windowed->group(0));
        }
      });
    for (auto& t : threads) t.join();
  }
  for (const auto& f : found) EXPECT_EQ(f, "1393/a199/a199=1393");
}

TEST(Regex, BadPatternIsAProgrammingError) { EXPECT_THROW(Regex("(unclosed"), std::logic_error); }

namespace {

// Every match of a pass as "[start,end) g1=[s,e) ...", and how the pass ended.
std::string pass_of(const Regex& r, std::string_view text, re::Budget* budget) {
  std::string out;
  const Status st = r.for_each(
      text,
      [&](const re::Match& m) {
        for (int g = 0; g <= m.group_count(); ++g)
          out += m.matched(g) ? "[" + std::to_string(m.start(g)) + "," + std::to_string(m.end(g)) + ")" : "-";
        out += ' ';
        return true;
      },
      budget);
  return out + (st == Status::Limit ? "limit" : "end");
}

// One attempt at `start` as text: its span or how it failed.
std::string attempt_of(const Regex& r, std::string_view text, std::size_t start, bool anchored, bool not_empty,
                       re::Budget* budget) {
  re::Match m;
  const Status st = r.exec(text, start, m, anchored, not_empty, false, budget);
  if (st == Status::Limit) return "limit";
  if (st == Status::NoMatch) return "none";
  return std::to_string(m.start()) + "," + std::to_string(m.end()) + "," + std::string(m.group(m.group_count()));
}

}  // namespace

// A windowed pass must find exactly what the plain pass finds: windows of a
// few bytes cut every text at every kind of place, including inside a
// character, right before "$", "\b" or a look-ahead, inside a lazy or
// possessive run, and between a look-behind and what follows it.
TEST(RegexBudget, WindowedPassFindsWhatThePlainPassFinds) {
  const std::vector<std::pair<std::string, unsigned>> patterns = {
      {R"(ab$)", re::M},
      {R"(\w+\b)", re::NONE},
      {R"(a\B\w)", re::NONE},
      {R"(ab(?=c))", re::NONE},
      {R"(ab(?!c))", re::NONE},
      {R"((?<=a)b+)", re::NONE},
      {R"((?<!\s|ab)c)", re::NONE},
      {R"(a.*?b)", re::NONE},
      {R"(/\*.*?\*/)", re::S},
      {R"(a\w*+c?)", re::NONE},
      {R"(a(?>\s*)b)", re::NONE},
      {R"(^\s*(a|ab)c?)", re::M},
      {R"(a|ab|abc)", re::NONE},
      {R"(x*)", re::NONE},
      {R"(\s*)", re::NONE},
      {R"((b)?c|a)", re::NONE},
      {R"(\([^)]*\)\s*=>)", re::NONE},
      {R"(^[\w\s]+?\s+(\w+)\s*\([^;]*$)", re::M},
      {R"(\Ga)", re::NONE},
      {R"(^a)", re::NONE},
      {R"(\w\X)", re::NONE},
      {R"(A.C)", re::I},
      {R"([^\n]{3,5}\n)", re::NONE},
      {R"(a{2,4}?b?)", re::NONE},
  };
  const std::vector<std::string> pieces = {"a",  "b",  "c",  "ab", " ",  "\n", "(",  ")",       "=>",
                                           "/*", "*/", ";",  "x",  "\t", "A",  "\xc3\xa9", "\xe2\x80\x83",
                                           "e\xcc\x81", "\xf0\x9f\x98\x80"};
  std::vector<std::unique_ptr<Regex>> compiled;
  for (const auto& [pattern, flags] : patterns) compiled.push_back(std::make_unique<Regex>(pattern, flags));
  std::mt19937 rng(2025);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 48);
    for (int i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
    for (const auto& rp : compiled) {
      const Regex& r = *rp;
      const std::string& pattern = r.pattern();
      const std::string plain = pass_of(r, text, nullptr);
      for (const std::size_t window : {1, 2, 3, 5, 8, 64}) {
        re::Budget budget(std::size_t{1} << 40, window);
        ASSERT_EQ(pass_of(r, text, &budget), plain) << pattern << " window " << window << " on: " << text;
      }
      for (std::size_t at = 0; at <= text.size(); ++at) {
        re::Budget budget(std::size_t{1} << 40, 2);
        for (const bool anchored : {false, true}) {
          ASSERT_EQ(attempt_of(r, text, at, anchored, at % 2 == 1, &budget),
                    attempt_of(r, text, at, anchored, at % 2 == 1, nullptr))
              << pattern << " at " << at << (anchored ? " anchored" : "") << " on: " << text;
        }
      }
    }
  }
}

// A pattern that reads on to the end of the text from each of many starts
// spends the pass's allowance; the pass then ends as a limit error ends it,
// with the matches it found before.
TEST(RegexBudget, SpentBudgetEndsThePassWithTheMatchesFoundSoFar) {
  const Regex r(R"(hit|\([^)]*\)=)");
  const std::string text = "hit hit " + std::string(4000, '(') + " hit";
  EXPECT_EQ(pass_of(r, text, nullptr), "[0,3) [4,7) [4009,4012) end");
  re::Budget small(100'000, 64);
  EXPECT_EQ(pass_of(r, text, &small), "[0,3) [4,7) limit");
  // Starts that need more than their window but little in all cost little.
  re::Budget enough(100'000, 64);
  const std::string sane = "(" + std::string(1000, 'x') + ")= hit";
  EXPECT_EQ(pass_of(r, sane, &enough), "[0,1003) [1004,1007) end");
}

// Scanners take their budgets from the thread's rules: turning the windows
// off gives the plain search, and a new allowance follows the text's size.
TEST(RegexBudget, RulesSetTheBudgetsMadeOnThisThread) {
  const Regex r(R"(hit|\([^)]*\)=)");
  const std::string text = "hit " + std::string(4000, '(') + " hit";
  {
    const re::ScopedBudgetRules rules({.window = 64, .per_byte = 1, .base = 0});
    re::Budget budget(text.size());
    EXPECT_EQ(pass_of(r, text, &budget), "[0,3) limit");
  }
  {
    const re::ScopedBudgetRules rules({.window = 64, .per_byte = 1, .base = 0, .windowed = false});
    re::Budget budget(text.size());
    EXPECT_EQ(pass_of(r, text, &budget), "[0,3) [4005,4008) end");
  }
  re::Budget by_default(text.size());
  EXPECT_EQ(pass_of(r, text, &by_default), "[0,3) limit");
}
