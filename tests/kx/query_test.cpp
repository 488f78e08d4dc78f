/*
 * Literal tables pin how a query is split into terms, a route and an intent, and how a path gets
 * its role and weight. TermSet, which counts how many listed texts occur in a string, is also
 * checked against std::string::find on random input. The tables use EXPECT, so one bad row does
 * not hide the rest, while the random tests use ASSERT and stop at the first mismatch. Fixed seeds
 * make a failure repeat.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/common/text/text.hpp"
#include "corvane/kx/query.hpp"
#include "corvane/kx/roles.hpp"

namespace corvane::kx {
namespace {

using Terms = std::vector<std::string>;

// What one count of the set finds in `text`, with marks of its own.
int64_t count_in(const TermSet& set, std::string_view text) {
  TermSet::Marks marks;
  return set.count_in(text, marks);
}

// Bytes outside ASCII split words, and single characters are dropped: "brûlée" breaks into "br",
// "l" and "e", and only "br" stays. Repeats are merged after lower-casing, and the terms keep the
// order of the query.
TEST(TokenizeQuery, TermsStopWordsAndOrder) {
  const struct {
    const char* query;
    Terms terms;
  } cases[] = {
      {"Fix the API error in UserService", {"error", "userservice"}},
      {"login Login LOGIN", {"login"}},
      {"user_id 42 x", {"user_id", "42"}},
      {"café", {"caf"}},
      {"crème brûlée", {"cr", "me", "br"}},
      {"привет мир", {}},
      {"do it", {}},
      {"", {}},
      // Lower-casing comes first: the Kelvin sign becomes an ASCII "k".
      {"\u212Aey", {"key"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_query(c.query), c.terms) << c.query;
}

// "GET /" yields no method at all, while "GET //" yields GET with no segments, so an empty segment
// list does not mean that no route was found. Segments come back in lower case, without a leading
// "api", braces, colon, file extension or query string.
TEST(ExtractRoute, MethodsSegmentsAndNonRoutes) {
  const struct {
    const char* query;
    const char* method;
    Terms segments;
  } cases[] = {
      {"GET /api/users/{id}", "GET", {"users", "id"}},
      {"post /Orders/:orderId/items", "POST", {"orders", "orderid", "items"}},
      {"GET /API/orders", "GET", {"orders"}},
      {"GET /users.json?x=1", "GET", {"users"}},
      {"GET //", "GET", {}},
      {"GET /{}/x", "GET", {"x"}},
      {"GET /", "", {}},
      {"GET /?q=1", "", {}},
      {"forget /tmp", "", {}},
      {"please Delete   /a/<b>", "DELETE", {"a"}},  // "<" ends the path
      {"no route here", "", {}},
  };
  for (const auto& c : cases) {
    const Route r = extract_route(c.query);
    EXPECT_EQ(r.method, c.method) << c.query;
    EXPECT_EQ(r.segments, c.segments) << c.query;
  }
}

// Rules also match inside words: "latest" holds "test" and "address" holds "add". The query with
// both a route and "add" is debug, not feature, so moving a rule changes the answer for mixed
// queries.
TEST(ClassifyIntent, FirstRuleThatHoldsDecides) {
  const struct {
    const char* query;
    const char* intent;
  } cases[] = {
      {"Fix the API error in UserService", "debug"},
      {"please GET /api/orders and add a filter", "debug"},
      {"GET /?q=1", "debug"},  // the intent pattern accepts any non-blank after "/"
      {"why does checkout crash", "explain"},
      {"show the latest orders", "test"},
      {"run on port 5000", "debug"},
      {"add a button", "feature"},
      {"the address form", "feature"},
      {"prefix handling", "edit"},
      {"simplify the store", "refactor"},
      {"rename this", "general"},
      {"", "general"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_intent(c.query), c.intent) << c.query;
}

// "user" listed twice plus "service" gives 3, but one "user" against three in the text gives 1.
// The text is lower-cased first, beyond ASCII too.
TEST(ScoreText, CountsEachListedTermOnce) {
  EXPECT_EQ(score_terms("UserService.ts", TermSet(Terms{"user", "service", "user"})), 3);
  EXPECT_EQ(score_terms("UserService.ts", TermSet(Terms{})), 0);
  EXPECT_EQ(score_terms("user user user", TermSet(Terms{"user"})), 1);
  EXPECT_EQ(score_terms("ÉCOLE", TermSet(Terms{"école"})), 1);
}

// Matches may overlap: "ushers" holds "she", "he" and "hers" but not "his", so 3. A matcher that
// reported just the longest match at a position would miss the nested and suffix needles.
TEST(TermSet, CountsEachEntryFoundOnce) {
  const struct {
    Terms needles;
    const char* text;
    int64_t want;
  } cases[] = {
      {{"he", "she", "his", "hers"}, "ushers", 3},
      {{"a", "aa", "aaa", "aaaa"}, "aaa", 3},
      {{"aaaa", "aaa", "aa", "a"}, "xaxaax", 2},
      {{"abcd", "bc"}, "abce", 1},  // a needle ends inside a longer one's failed run
      {{"abab", "bab"}, "aabab", 2},
      {{"user", "user", "ser"}, "users", 3},  // an entry given twice counts twice
      {{"", "zz"}, "", 1},                  // "" occurs in every text
      {{"école", "cole"}, "l'école", 2},
      {{"longer than the text"}, "longer", 0},
      {{}, "anything", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_in(TermSet(c.needles), c.text), c.want) << c.text;

  // The helper brings new marks each time, so these calls show that the set itself keeps nothing
  // between texts.
  const TermSet set(Terms{"order", "der", "pay"});
  EXPECT_EQ(count_in(set, "reorder"), 2);
  EXPECT_EQ(count_in(set, "payment"), 1);  // nothing carried over from the text before
  EXPECT_EQ(count_in(set, ""), 0);
}

// The set must find exactly what searching for each needle in turn finds.
TEST(TermSet, AgreesWithOneSearchPerNeedle) {
  std::mt19937 rng(25);
  // Few letters make prefixes, overlaps and repeated needles common. The last is one letter of two
  // bytes, so matches also run through bytes above 127.
  const std::string alphabet[] = {"a", "b", "c", "\xc3\xa9"};
  const auto word = [&](int max_len) {
    std::string w;
    for (int n = std::uniform_int_distribution<int>(0, max_len)(rng); n > 0; --n) w += alphabet[rng() % 4];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    Terms needles;
    // Needles may be empty or repeated. An empty one is found at position 0 of any text, so both
    // sides count it.
    for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n) needles.push_back(word(5));
    const TermSet set(needles);
    for (int t = 0; t < 5; ++t) {
      const std::string text = word(40);
      int64_t want = 0;
      for (const auto& n : needles) want += text.find(n) != std::string::npos;
      ASSERT_EQ(count_in(set, text), want) << "text " << text << ", " << needles.size() << " needles";
    }
  }
}

// Counting over the lower-cased text, in pieces or through entry bits, must
// find what searching the lower-cased joined text for each needle finds.
// Texts mix case and non-ASCII letters; the large lists leave the full
// transition table for the sparse walk.
TEST(TermSet, LowerCasedPiecesAndEntryBitsAgree) {
  std::mt19937 rng(27);
  const auto word = [&](const std::vector<std::string>& alphabet, int max_len) {
    std::string w;
    for (int n = std::uniform_int_distribution<int>(0, max_len)(rng); n > 0; --n)
      w += alphabet[rng() % alphabet.size()];
    return w;
  };
  // No needle has a capital, which lower-cased text could never hold, or a space, which could let
  // a match cross from one piece into the next, where a piece-by-piece search can't see it.
  const std::vector<std::string> needle_letters = {"a", "b", "c", "_", "\xc3\xa9"};
  const std::vector<std::string> text_letters = {"a", "b", "c", "A", "B", "_", " ", "\xc3\xa9", "\xc3\x89"};
  std::vector<std::string> many_letters = needle_letters;
  for (char c = 'd'; c <= 'z'; ++c) many_letters.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) many_letters.emplace_back(1, c);
  for (int round = 0; round < 400; ++round) {
    // Some 8000 needles of about 20 bytes from 40 letters: too many states
    // for the full table.
    const bool large = round % 50 == 0;
    Terms needles;
    for (int n = large ? 8000 : std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n)
      needles.push_back(large ? word(many_letters, 40) : word(needle_letters, 4));
    const TermSet set(needles);
    // Marks and buffer serve all six texts of a round and several ways of counting, so anything
    // left over from an earlier count would show as a wrong number.
    TermSet::Marks marks;
    std::string buffer;
    for (int t = 0; t < 6; ++t) {
      // Mostly ASCII texts, so that the walks without a lower-cased copy run.
      const std::vector<std::string> pieces = {word(text_letters, 12), word({"a", "b", "c", "B", "_"}, 12),
                                               word({"a", "b", "C"}, 12)};
      const std::string joined = pieces[0] + " " + pieces[1] + " " + pieces[2];
      const std::string lowered = text::to_lower(joined);
      int64_t want = 0;
      for (const auto& n : needles) want += lowered.find(n) != std::string::npos;
      ASSERT_EQ(set.count_in_lowered(joined, marks, buffer), want) << joined;

      TermSet::Count count(set, marks);
      bool ascii = true;
      for (std::size_t p = 0; p < pieces.size() && ascii; ++p) {
        // Without this space, "a" ending one piece and "b" starting the next would wrongly find
        // "ab".
        if (p) count.feed(" ");
        ascii = count.feed_lowered_ascii(pieces[p]);
      }
      // Stopped only by a byte that is not ASCII; a walk that ran counts right.
      if (text::is_ascii(joined)) {
        ASSERT_TRUE(ascii) << joined;
      }
      if (ascii) {
        ASSERT_EQ(count.hits(), want) << joined;
      }

      if (!set.has_entry_bits()) continue;
      // The masks are joined with OR because a needle found in two pieces must count once; adding
      // counts per piece would count it twice.
      uint32_t found = 0;
      for (const auto& p : pieces) {
        const auto entries = set.entries_in_lowered_ascii(p);
        ASSERT_EQ(entries.has_value(), text::is_ascii(p)) << p;
        found |= entries.value_or(0);
      }
      if (text::is_ascii(joined)) {
        ASSERT_EQ(set.hits_of(found), want) << joined;
      }
    }
  }
  // Entry bits only for short lists without spaces.
  EXPECT_TRUE(TermSet(Terms{"a", "", "a"}).has_entry_bits());
  EXPECT_FALSE(TermSet(Terms{"a b"}).has_entry_bits());
  // The limit is on entries as given, not on distinct texts: 33 equal ones are already too many
  // for a 32-bit mask.
  EXPECT_FALSE(TermSet(Terms(33, "x")).has_entry_bits());
  const TermSet twice(Terms{"user", "", "user"});
  EXPECT_EQ(twice.hits_of(*twice.entries_in_lowered_ascii("USERS")), 3);
}

// Bit i stands for group i. "src/test/cards.py" has "/test/" for bit 0 and "card" for bits 1 and
// 2, since two groups list it. "/tes/test" gives 0 because the marker needs its closing slash.
TEST(MarkerGroups, EachGroupWithAnyOfItsMarkers) {
  const MarkerGroups groups({{"/test/", "/tests/"}, {"card", "modal"}, {"card"}, {"a/b"}});
  const struct {
    const char* text;
    uint32_t want;
  } cases[] = {
      {"", 0},
      {"src/tests/x.py", 1},
      {"src/test/cards.py", 1 | 2 | 4},
      {"modal/a/b", 2 | 8},
      {"src/Tests/Card", 0},  // markers are matched as bytes: the caller lower-cases
      {"/tes/test", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(groups.in(c.text), c.want) << c.text;
}

// Letter case counts, so a caller has to lower-case the query before asking.
TEST(QueryScopedToFeature, SubstringOfTheGivenText) {
  EXPECT_TRUE(query_scoped_to_feature("fix the border colour"));
  EXPECT_FALSE(query_scoped_to_feature("Admin page"));
  EXPECT_TRUE(query_scoped_to_feature("admin page"));
  EXPECT_FALSE(query_scoped_to_feature(""));
}

// Earlier tests win: ".md" gives docs even under /tests/, and a test file in /ui/ is test, not
// shared_ui. Case is ignored in the path but not in the extension. A leading "tests/" or "pages/"
// has no slash before it and does not match.
TEST(NodeRole, MarkersInTestOrder) {
  const struct {
    const char* path;
    const char* ext;
    const char* role;
  } cases[] = {
      {"src/tests/guide.md", ".md", "docs"},
      {"src/tests/guide.md", ".MD", "test"},
      {"src/components/ui/button.test.tsx", ".tsx", "test"},
      {"src/Components/UI/Button.tsx", ".tsx", "shared_ui"},
      {"src/pages/api/orders.ts", ".ts", "ui_surface"},
      {"src/contest/entry.ts", ".ts", "code"},
      {"src/utils/date.ts::formatDate", ".ts", "logic"},
      {"src/a.test.ts::helper", ".ts", "code"},
      {"tests/x.py", ".py", "code"},
      {"src/tests/x.py", ".py", "test"},
      {"pages/index.tsx", ".tsx", "code"},
      {"app/pages/index.tsx", ".tsx", "ui_surface"},
      {"", ".md", "docs"},
      {"", "", "code"},
  };
  for (const auto& c : cases) EXPECT_EQ(node_role(c.path, c.ext), c.role) << c.path << " " << c.ext;
}

// Weights can be negative. An unknown intent still gives 2 for logic, while an unknown role gives
// 0.
TEST(IntentRoleWeight, TableAndFallbacks) {
  EXPECT_EQ(intent_role_weight("test", "test"), 5);
  EXPECT_EQ(intent_role_weight("explain", "docs"), 2);
  EXPECT_EQ(intent_role_weight("general", "docs"), -1);
  EXPECT_EQ(intent_role_weight("feature", "logic"), 4);
  EXPECT_EQ(intent_role_weight("refactor", "code"), 3);
  EXPECT_EQ(intent_role_weight("nonsense", "logic"), 2);
  EXPECT_EQ(intent_role_weight("edit", "nonsense"), 0);
}

}  // namespace
}  // namespace corvane::kx
