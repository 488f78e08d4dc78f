/*
 * Builds small audit reports by hand, passes them to fix_roadmap and compares the returned task
 * list with exact JSON. The cases run from reports that call for no work, through one that sets
 * off six rules at once, to values at the edge of a rule. Comparing whole lists pins the order of
 * the tasks and their files as well as the wording. Each test makes its own report, so the tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/audit/roadmap.hpp"

using corvane::audit::fix_roadmap;
using nlohmann::ordered_json;

namespace {

ordered_json J(const std::string& text) { return ordered_json::parse(text); }

// Repeats and order are kept as given, because the tests check how fix_roadmap treats entries that
// name the same file.
ordered_json files_list(const std::string& key, const std::vector<std::string>& files) {
  ordered_json list = ordered_json::array();
  for (const auto& f : files) list.push_back({{key, f}});
  return list;
}

}  // namespace

TEST(FixRoadmap, NothingToFixGivesNoTasks) {
  EXPECT_EQ(fix_roadmap(J("{}")), J("[]"));
  // Each value stays just short of a task: coverage of exactly 50 is enough, four dead exports are
  // one too few, and a marker does not lead to a task.
  EXPECT_EQ(fix_roadmap(J(R"({"test_coverage": {"coverage_pct": 50, "untested": ["a.ts"]}, "dead_exports": [
      {"file": "a"}, {"file": "b"}, {"file": "c"}, {"file": "d"}], "todos": [{"file": "x"}]})")),
            J("[]"));
}

TEST(FixRoadmap, AllSixRulesInRuleOrder) {
  ordered_json r = ordered_json::object();
  r["dead_exports"] = files_list("file", {"d1.ts", "d2.ts", "d3.ts", "d4.ts", "d5.ts", "d6.ts", "d7.ts", "d8.ts"});
  r["test_coverage"] = J(R"({"coverage_pct": 49, "untested": ["u1.ts", "u2.ts", "u3.ts", "u4.ts"]})");
  // The first cycle supplies the files, cut to four of its six members; c7 and c8 do not appear.
  r["circular_deps"] = J(R"([["c1", "c2", "c3", "c4", "c5", "c6"], ["c7"], ["c8"]])");
  ordered_json groups = ordered_json::array();
  // "same.ts" is in all twelve groups but is listed once. The reason text counts the 12 groups,
  // although g3.ts and later names do not reach the file list.
  for (int i = 0; i < 12; ++i)
    groups.push_back(
        {{"copies", 2},
         {"lines", 10},
         {"symbols", files_list("file", {i < 2 ? "same.ts" : "g" + std::to_string(i) + ".ts", "same.ts"})}});
  r["copy_paste"] = groups;
  // The route list keeps its repeat: the first three entries give r1, r2 and r1 again.
  r["db_in_routes"] = files_list("file", {"r1.ts", "r2.ts", "r1.ts", "r4.ts", "r5.ts"});
  r["todos"] = files_list("file", {"t.ts"});
  // The label counts the 3 entries, while the file list drops the second e1.ts and holds two.
  r["missing_error_handling"] = files_list("file", {"e1.ts", "e1.ts", "e2.ts"});
  // The raw string needs the js delimiter because labels such as "call(s)" contain a closing
  // bracket followed by a quote, which would end a plain one.
  EXPECT_EQ(fix_roadmap(r), J(R"js([
    {"week": 1, "label": "Add tests to largest untested modules", "files": ["u1.ts", "u2.ts", "u3.ts"],
     "why": "Only 49% test coverage"},
    {"week": 1, "label": "Move DB calls out of route handlers", "files": ["r1.ts", "r2.ts", "r1.ts"],
     "why": "Direct DB in routes = no separation of concerns, untestable"},
    {"week": 2, "label": "Extract duplicated functions to shared util", "files": ["same.ts", "g2.ts"],
     "why": "12 duplicate function group(s) \u2014 single bug fix = fix everywhere"},
    {"week": 2, "label": "Break circular imports", "files": ["c1", "c2", "c3", "c4"],
     "why": "Circular deps prevent tree-shaking and cause init-order bugs"},
    {"week": 3, "label": "Remove 8 dead exports", "files": ["d1.ts", "d2.ts", "d3.ts", "d4.ts"],
     "why": "Dead code increases bundle size and confuses readers"},
    {"week": 2, "label": "Add error handling to 3 external call(s)", "files": ["e1.ts", "e2.ts"],
     "why": "Unhandled network/RPC errors cause silent failures in production"}])js"));
}

TEST(FixRoadmap, ThresholdsAndSmallLists) {
  // Coverage of 0 is a real figure and sets off the task, unlike a missing one, even when there is
  // no untested file to list.
  const auto tests_task = fix_roadmap(J(R"({"test_coverage": {"coverage_pct": 0, "untested": []}})"));
  ASSERT_EQ(tests_task.size(), 1u);
  EXPECT_EQ(tests_task[0]["files"], J("[]"));
  EXPECT_EQ(tests_task[0]["why"], "Only 0% test coverage");

  const auto dead = fix_roadmap(J(R"({"dead_exports": [{"file": "a.ts"}, {"file": "a.ts"}, {"file": "a.ts"},
                                                      {"file": "a.ts"}, {"file": "a.ts"}]})"));
  // Five is the smallest count that gives a task, and repeated entries count towards it. The size
  // is asserted first because indexing a const array past its end is undefined.
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0]["label"], "Remove 5 dead exports");
  EXPECT_EQ(dead[0]["files"], J(R"(["a.ts"])"));
}
