/*
 * Fixed sums pin how a node's fields, its path and the query add up to one score, and how a
 * capability index file is read and turned into boosts per listed path. The scoring tests build
 * small graphs from JSON and pass the query both as terms and as raw text. One of them compares a
 * reused scratch with a new one for every node, since reuse must never change a score. The index
 * tests write their input to a temporary folder and load it from there.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/kx/capability.hpp"
#include "corvane/kx/query.hpp"
#include "corvane/kx/scoring.hpp"
#include "support/fixture.hpp"

namespace corvane::kx {
namespace {

using nlohmann::ordered_json;

// Scores `node`, the only node of a stored graph.
int64_t score(const char* node, const char* query) {
  // Parsing happens inside the helper too, so a throw from either the parse or the scoring
  // satisfies the tests for malformed fields.
  const Graph g = Graph::parse(std::string(R"({"nodes": [)") + node + "]}");
  ScoreScratch scratch;
  // The raw query goes in beside its terms because tokenizing loses things, such as the word "fix"
  // and the slashes of a route.
  return score_node(g, 0, QueryFacts(tokenize_query(query), query), scratch);
}

// Rows that differ in one detail show what it is worth: a repeated segment lifts 23 to 27, so 4,
// and "GetUser" in place of "getUser" drops 23 to 20, so the method bonus is 3. Totals are not
// held at zero: the dependency folder row ends at -5.
TEST(ScoreNode, WorkedExamples) {
  const struct {
    const char* query;
    const char* node;
    int64_t want;
  } cases[] = {
      {"list orders",
       R"({"id": "src/api/orders.py", "ext": ".py", "summary": "Handles orders.",
           "keywords": ["orders", "list_orders"]})",
       18},
      {"Make the checkout button show payment status",
       R"({"id": "src/components/ui/Button.tsx::Button", "ext": ".tsx", "kind": "symbol", "confidence": "high",
           "keywords": ["button"]})",
       11},
      {"fix the login bug", R"({"id": "docs/README.md", "ext": ".md", "summary": "", "keywords": []})", -7},
      {"GET /api/users/{id} returns 500",
       R"({"id": "src/routes/users.ts", "ext": ".ts", "summary": "Routes for users.",
           "keywords": ["users", "getUser"]})",
       23},
      // A segment named twice counts twice.
      {"GET /api/users/users returns 500",
       R"({"id": "src/routes/users.ts", "ext": ".ts", "summary": "Routes for users.",
           "keywords": ["users", "getUser"]})",
       27},
      // The method bonus reads the keywords in their stored case.
      {"GET /api/users/{id} returns 500",
       R"({"id": "src/routes/users.ts", "ext": ".ts", "summary": "Routes for users.",
           "keywords": ["users", "GetUser"]})",
       20},
      {"restaurant menu page", R"({"id": "apps/restaurant-portal/src/pages/Menu.tsx", "ext": ".tsx"})", 25},
      {"do it", R"({"id": "src/services/mail.py", "ext": ".py"})", 6},
      // No id: the extension alone decides the role.
      {"do it", R"({"ext": ".md"})", -3},
      {"do it", R"({})", 1},
      // "GET /api" has no segments, so no route terms.
      {"GET /api", R"({"id": "src/get.ts", "ext": ".ts", "keywords": ["get"]})", 3 + 2 + 2 + 4},
      // Payment area finds "order" inside other words.
      {"invoice totals", R"({"id": "src/reorder.rb", "ext": ".rb"})", 1 + 3},
      // Dependency folders sink, also at the top of the project.
      {"do it", R"({"id": "node_modules/x/index.js", "ext": ".js"})", 1 + 4 - 10},
      // Symbol kind and confidence only count as exact texts; null fields are empty.
      {"do it", R"({"id": "a.rb::x", "kind": "Symbol", "confidence": "high", "summary": null, "keywords": null})", 1},
      {"do it", R"({"id": "a.rb::x", "kind": "symbol", "confidence": "medium"})", 1 + 3},
  };
  for (const auto& c : cases) EXPECT_EQ(score(c.node, c.query), c.want) << c.query << " / " << c.node;
}

// Neither id holds a query term, so only the weight and the path bonuses count: 16 for the card
// against 12 for the listing. Both lose 3 for /pages/, and the detail bonus of 4 makes the
// difference.
TEST(ScoreNode, ButtonQueriesFavourDetailsOverListings) {
  const char* q = "make the status button blue";
  // Weight 2, .tsx +4, /pages/ +2, ui_surface +4, UI place "card" +3, detail +4, listing "/pages/" -3.
  EXPECT_EQ(score(R"({"id": "app/pages/OrderCard.tsx", "ext": ".tsx"})", q), 2 + 4 + 2 + 4 + 3 + 4 - 3);
  // A listing under /pages/ loses 3; "orders" is a UI place.
  EXPECT_EQ(score(R"({"id": "app/pages/orders.tsx", "ext": ".tsx"})", q), 2 + 4 + 2 + 4 + 3 - 3);
}

// Scoring node after node with one scratch, which keeps what it found in
// the part of an id before its first ':', gives each node's own score.
TEST(ScoreNode, SharedScratchGivesEachNodesOwnScore) {
  // Together with the query's own words this gives more than 32 terms, past the length for which a
  // TermSet offers entry bits.
  std::string many_terms;
  for (int i = 0; i < 40; ++i) many_terms += " word" + std::to_string(i);
  // The order of the nodes matters. Neighbours share the part before ':', then it changes, differs
  // only in case, is empty or is not ASCII, and at the end the first one returns. A scratch that
  // compared these parts loosely, or did not notice a change, would give a neighbour's score.
  const Graph g = Graph::parse(R"({"nodes": [
    {"id": "app/pages/Orders.tsx", "ext": ".tsx"}, {"id": "app/pages/Orders.tsx::OrderCard", "ext": ".tsx"},
    {"id": "app/pages/Orders.tsx::list", "ext": ".tsx"}, {"id": "app/pages/Orders.tsx:card", "ext": ".tsx"},
    {"id": "app/pages/Orders.tsx", "ext": ".tsx"}, {"id": "app/pages/Other.tsx::Detail", "ext": ".tsx"},
    {"id": "app/Pages/Orders.tsx::Card", "ext": ".tsx"}, {"id": "::card", "ext": ".tsx"}, {"id": ":", "ext": ".tsx"},
    {"id": "src/tests/word3.py::word3_checkout", "ext": ".py"}, {"id": "src/tests/word3.py::x", "ext": ".py"},
    {"id": "src/caf\u00c9/Card.py::Modal", "ext": ".py"}, {"id": "src/caf\u00c9/Card.py::Order", "ext": ".py"},
    {"id": "app/pages/Orders.tsx::Last", "ext": ".tsx"}]})");
  const std::string queries[] = {"make the checkout card button show payment status", "orders list table",
                                 "word3 checkout" + many_terms, "GET /api/orders/{id} returns 500", "do it"};
  ScoreScratch across;  // also from one query to the next
  for (const auto& q : queries) {
    const QueryFacts facts(tokenize_query(q), q);
    ScoreScratch shared;
    for (std::size_t i = 0; i < g.node_count(); ++i) {
      ScoreScratch fresh;
      // A scratch with nothing kept in it gives the reference score.
      const int64_t want = score_node(g, i, facts, fresh);
      EXPECT_EQ(score_node(g, i, facts, shared), want) << q << " / node " << i;
      // The last node and the first share "app/pages/Orders.tsx", so at each new query this
      // scratch meets the same part again. A failure here alone means that finds of the former
      // query were taken for the new one.
      EXPECT_EQ(score_node(g, i, facts, across), want) << q << " / node " << i;
    }
  }
}

// "x" is too short to become a term, so the fields must be checked even when there is nothing to
// look for. The bad keyword comes second, so looking at the first alone is not enough.
TEST(ScoreNode, RejectsMalformedFields) {
  EXPECT_THROW(score(R"({"id": "a.py", "summary": 3})", "x"), std::runtime_error);
  EXPECT_THROW(score(R"({"id": "a.py", "keywords": "abc"})", "x"), std::runtime_error);
  EXPECT_THROW(score(R"({"id": "a.py", "keywords": ["ok", 1]})", "x"), std::runtime_error);
}

// An item before any heading is ignored, and so are headings without a space or with three signs.
// A later keywords line replaces the earlier one, even with nothing, as under "Cleared". A section
// is kept if it has keywords or files: "Orders" has only the first, "Cleared" only the second, and
// "Empty" has neither and is left out.
TEST(CapabilityIndex, ReadsSectionsKeywordsAndItems) {
  meshlore_test::TempDir dir;
  const std::string path = dir.write("index.md",
                                     "# Title\n"
                                     "- stray/item.ts\n"
                                     "## Payments\n"
                                     "keywords: Payment, , Stripe API ,invoice\n"
                                     "- `src/billing/`\n"
                                     "- src/api/pay.ts\n"
                                     "- see the billing docs\n"
                                     "- `src/a.ts` (entry point)\n"
                                     "## Empty\n"
                                     "##NoSpace\n"
                                     "### Deeper\n"
                                     "\u2028##   Orders  \r\n"
                                     "Keywords: Old\r"
                                     "KEYWORDS:orders,\xff status\n"
                                     "keywords : not a keyword line\n"
                                     "- keywords: orders\n"
                                     "## Cleared\n"
                                     "keywords: a\n"
                                     "keywords:\n"
                                     "- x.ts\n");
  const auto caps = load_capability_index(path);
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_EQ(caps[0].name, "Payments");
  EXPECT_EQ(caps[0].keywords, (std::vector<std::string>{"payment", "stripe api", "invoice"}));
  // Prose items are dropped. Backticks come off only at the ends, so text after a path stays in
  // the entry.
  EXPECT_EQ(caps[0].files, (std::vector<std::string>{"src/billing/", "src/api/pay.ts", "src/a.ts` (entry point)"}));
  EXPECT_EQ(caps[1].name, "Orders");
  EXPECT_EQ(caps[1].keywords, (std::vector<std::string>{"orders", "status"}));
  EXPECT_TRUE(caps[1].files.empty());
  EXPECT_EQ(caps[2].name, "Cleared");
  EXPECT_TRUE(caps[2].keywords.empty());
  EXPECT_EQ(caps[2].files, (std::vector<std::string>{"x.ts"}));
}

// An index that does not exist counts as empty, but a folder in its place is an error.
TEST(CapabilityIndex, MissingByteOrderMarkAndFolder) {
  meshlore_test::TempDir dir;
  EXPECT_TRUE(load_capability_index(dir / "none.md").empty());
  // A byte-order mark hides the first heading; what follows has no entry.
  EXPECT_TRUE(load_capability_index(dir.write("bom.md", "\xEF\xBB\xBF## Payments\nkeywords: pay\n- a.ts\n")).empty());
  EXPECT_THROW(load_capability_index(dir.path()), std::runtime_error);
}

TEST(CapabilityBoosts, LargestOverlapPerListedText) {
  const std::vector<CapabilityEntry> caps = {
      {"A", {"payment", "invoice", "billing", "payment"}, {"src/billing/", "src/api/pay.ts"}},
      {"B", {"list"}, {"src/api/pay.ts"}},
      {"C", {"list"}, {}},
      {"D", {}, {"src/d.ts"}},
      {"E", {"order status"}, {"src/e.ts"}},
  };
  // Entry A shares two different words with the query, payment and invoice, though payment is
  // repeated on both sides. Both A and B list pay.ts, which keeps A's 8 and not the sum.
  const auto boosts = capability_file_boosts({"payment", "invoice", "list", "payment"}, caps);
  // Paths without a shared word get no entry at all, not a 0: D has no keywords, and E's phrase is
  // not among the terms.
  EXPECT_EQ(boosts.size(), 2u);
  EXPECT_EQ(boosts.at("src/billing/"), 8);
  EXPECT_EQ(boosts.at("src/api/pay.ts"), 8);
  EXPECT_TRUE(capability_file_boosts({}, caps).empty());
}

}  // namespace
}  // namespace corvane::kx
