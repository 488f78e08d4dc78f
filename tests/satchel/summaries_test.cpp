/*
 * Checks how a JSON summary of a source file becomes text, and how a project's stored summaries
 * are loaded. One renderer lays a summary out in sections over several lines, the other squeezes
 * it into a single line of limited length; both get the same worked example, so their outputs can
 * be compared. The remaining tests pin down the limits, skipped entries and failures, then the
 * loader, which reads a file written under a temporary folder. Insertion-ordered JSON is used
 * throughout because the order of entries is part of the expected results.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/satchel/satchel.hpp"
#include "support/fixture.hpp"

using namespace corvane::satchel;
using J = nlohmann::ordered_json;

namespace {
// The first function fills in the optional fields and the second leaves out external calls and
// decorators, so one example shows both forms. "lines" appears in neither rendering.
const char* kOrders = R"({"description": "Order management API endpoints",
 "functions": {
   "get_orders": {"params": ["db: Session", "status: str = None"], "returns": "list[OrderResponse]",
                  "calls_internal": ["order_to_response"], "calls_external": ["db.query"],
                  "decorators": ["@router.get"], "lines": [12, 30]},
   "create_order": {"params": ["db: Session", "data: OrderCreate"], "returns": "Order",
                    "calls_internal": ["validate_menu_items"]}},
 "classes": {"OrderResponse": {"bases": ["BaseModel"]}, "OrderCreate": {"bases": ["BaseModel"]}},
 "variables": [{"name": "router", "used_by": ["get_orders", "create_order"]}]})";
}  // namespace

TEST(ExpandSummary, WorkedExample) {
  EXPECT_EQ(expand_summary(J::parse(kOrders)),
            "Order management API endpoints.\n"
            "Functions:\n"
            "  get_orders(db: Session, status: str = None) -> list[OrderResponse]\n"
            "    calls: order_to_response, db.query | decorators: @router.get\n"
            "  create_order(db: Session, data: OrderCreate) -> Order\n"
            "    calls: validate_menu_items\n"
            "Classes: OrderResponse(BaseModel), OrderCreate(BaseModel)\n"
            "Vars: router (used by: get_orders, create_order)");
  // The condensed form keeps only the description and the signatures; calls, decorators, classes
  // and variables are dropped.
  EXPECT_EQ(condense_summary(J::parse(kOrders)),
            "Order management API endpoints. | Functions: get_orders(db: Session, status: str = None) -> "
            "list[OrderResponse], create_order(db: Session, data: OrderCreate) -> Order");
}

TEST(ExpandSummary, SectionRules) {
  // Lists are cut: six calls in total with internal ones first (two internal leave room for four
  // of five external), three decorators, four methods, four imported names. The string "false"
  // still counts as async, a string of params is used verbatim, and a string of import names is
  // split into characters.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", ""},
      {R"({"description": "  Why?  ", "other": 1})", "Why?."},
      {R"({"description": "   "})", ""},
      {R"({"functions": {"": {}}})", "Functions:"},
      {R"({"functions": {"f": {"async": "false", "params": "a, b", "returns": "int"}, "g": {}}})",
       "Functions:\n  async f(a, b) -> int\n  g()"},
      {R"({"functions": {"f": {"calls_internal": ["a","b","c","d","e","f"], "calls_external": ["x","y"]}}})",
       "Functions:\n  f()\n    calls: a, b, c, d, e, f"},
      {R"({"functions": {"f": {"calls_internal": ["a","b"], "calls_external": ["w","x","y","z","q"]}}})",
       "Functions:\n  f()\n    calls: a, b, w, x, y, z"},
      {R"({"functions": {"f": {"decorators": ["@a","@b","@c","@d"]}}})",
       "Functions:\n  f()\n    decorators: @a, @b, @c"},
      {R"({"classes": {"A": {"bases": [], "methods": ["m1","m2","m3","m4","m5"]}, "": {"bases": ["B"]}}})",
       "Classes: A [m1, m2, m3, m4], (B)"},
      {R"({"classes": {"": {}}})", "Classes: "},
      {R"({"variables": ["a", "", {"name": "", "used_by": ["f"]}, 3]})", "Vars: a, "},
      {R"({"internal_graph": [{"from": "a", "to": ""}, {"from": "a", "to": "b"}]})", "Call graph: a->b"},
      {R"({"imports": [{"module": "os"}, {"module": "m", "names": ["a","b","c","d","e"]}, {"names": ["x"]}]})",
       "Imports: os, m(a, b, c, d)"},
      {R"({"imports": [{"module": "m", "names": "abc"}]})", "Imports: m(a, b, c)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(expand_summary(J::parse(in)), want) << in;
}

TEST(ExpandSummary, CutsBeforeFiltering) {
  J fns = J::object();
  // The second of nine keys is empty. Cutting to eight first leaves f0, the empty key and f2 to
  // f7, and dropping the empty one then gives seven; filtering first would let f8 in.
  for (int i = 0; i < 9; ++i) fns[i == 1 ? std::string() : "f" + std::to_string(i)] = J::object();
  const std::string out = expand_summary(J{{"functions", fns}});
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7);  // "Functions:" and seven signatures
  EXPECT_EQ(out.find("f8"), std::string::npos);
}

TEST(ExpandSummary, MalformedEntriesFail) {
  // A string given for the internal calls fails beside a list of external ones, though a string is
  // accepted for params.
  for (const char* bad :
       {R"({"functions": {"f": 3}})", R"({"description": 5})", R"({"functions": {"f": {"params": [1]}}})",
        R"({"functions": {"f": {"calls_internal": "ab", "calls_external": ["c"]}}})", R"({"variables": 7})"})
    EXPECT_THROW(expand_summary(J::parse(bad)), std::exception) << bad;
  EXPECT_THROW(expand_summary(J::array()), std::invalid_argument);
}

TEST(CondenseSummary, CutsAt300CodePoints) {
  const std::string d299(298, 'x');  // with the added "." the sentence is 299 long
  // The 300th character is the space that opens the " | " separator, and it stays: the cut text is
  // not trimmed.
  EXPECT_EQ(condense_summary(J{{"description", d299}, {"functions", {{"f", J::object()}}}}), d299 + ". ");
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "\xC3\xA9";
  // Each é takes two bytes, so 300 code points are 600 bytes; a cut counted in bytes would give
  // 300.
  EXPECT_EQ(condense_summary(J{{"description", wide}}).size(), 600u);
  EXPECT_EQ(condense_summary(J{{"functions", {{"", J::object()}}}}), "");
}

TEST(LoadSummaries, UnusableFilesGiveAnEmptyMapping) {
  meshlore_test::TempDir t;
  EXPECT_TRUE(load_summaries(t.path()).empty());
  t.write(".meshlore/structured_summaries.json", "\xEF\xBB\xBF{\"a.py\": {\"description\": \"x\"}}");
  EXPECT_EQ(load_summaries(t.path()).size(), 1u);
  // Many entries, some repeated: each keeps its first place and last value.
  std::string many = "{";
  // Indexes 60 to 99 repeat f0 to f39, so f39 ends with "99" while f40 keeps "40"; f0 is then
  // replaced once more, by an empty object.
  for (int i = 0; i < 100; ++i)
    many += "\"f" + std::to_string(i % 60) + ".py\": {\"description\": \"" + std::to_string(i) + "\"}, ";
  many += "\"f0.py\": {}}";
  t.write(".meshlore/structured_summaries.json", many);
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(load_summaries(t.path()).dump(), J::parse(many).dump());
  for (const char* bad : {"[]", "null", "", "{bad", "{\"a\": \"\xFF\"}"}) {
    t.write(".meshlore/structured_summaries.json", bad);
    EXPECT_TRUE(load_summaries(t.path()).empty()) << bad;
  }
}
