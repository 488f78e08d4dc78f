#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/kx/query.hpp"
#include "corvane/kx/roles.hpp"

namespace corvane::kx {
namespace {

using Terms = std::vector<std::string>;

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

TEST(ScoreText, CountsEachListedTermOnce) {
  EXPECT_EQ(score_text("UserService.ts", {"user", "service", "user"}), 3);
  EXPECT_EQ(score_text("UserService.ts", {}), 0);
  EXPECT_EQ(score_text("user user user", {"user"}), 1);
  EXPECT_EQ(score_text("ÉCOLE", {"école"}), 1);
}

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
  for (const auto& c : cases) EXPECT_EQ(TermSet(c.needles).count_in(c.text), c.want) << c.text;

  const TermSet set(Terms{"order", "der", "pay"});
  EXPECT_EQ(set.count_in("reorder"), 2);
  EXPECT_EQ(set.count_in("payment"), 1);  // nothing carried over from the text before
  EXPECT_EQ(set.count_in(""), 0);
}

// The set must find exactly what searching for each needle in turn finds.
TEST(TermSet, AgreesWithOneSearchPerNeedle) {
  std::mt19937 rng(25);
  const std::string alphabet[] = {"a", "b", "c", "\xc3\xa9"};
  const auto word = [&](int max_len) {
    std::string w;
    for (int n = std::uniform_int_distribution<int>(0, max_len)(rng); n > 0; --n) w += alphabet[rng() % 4];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    Terms needles;
    for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n) needles.push_back(word(5));
    const TermSet set(needles);
    for (int t = 0; t < 5; ++t) {
      const std::string text = word(40);
      int64_t want = 0;
      for (const auto& n : needles) want += text.find(n) != std::string::npos;
      ASSERT_EQ(set.count_in(text), want) << "text " << text << ", " << needles.size() << " needles";
    }
  }
}

TEST(QueryScopedToFeature, SubstringOfTheGivenText) {
  EXPECT_TRUE(query_scoped_to_feature("fix the border colour"));
  EXPECT_FALSE(query_scoped_to_feature("Admin page"));
  EXPECT_TRUE(query_scoped_to_feature("admin page"));
  EXPECT_FALSE(query_scoped_to_feature(""));
}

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
