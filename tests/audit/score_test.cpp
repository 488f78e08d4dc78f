/*
 * Checks the debt score worked out from a report, and the level and colour that go with a score. A
 * helper turns plain counts into a report, so each row of the table states its inputs as numbers
 * and the score expected from them. Rows that vary one input show where its term starts or stops
 * growing, while mixed rows check the sum. The level and colour functions take the score alone and
 * need no report.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/audit/score.hpp"

using namespace corvane::audit;
using nlohmann::ordered_json;

namespace {

ordered_json report(ordered_json coverage, int dead, int cycles, int groups, int routes, int markers, int calls) {
  // The entries are plain zeros, not objects, so the score can depend on the length of a list but
  // not on what is in it.
  const auto list = [](int n) { return ordered_json(std::vector<int>(static_cast<std::size_t>(n), 0)); };
  ordered_json r = ordered_json::object();
  r["_graph"] = ordered_json::object();
  r["dead_exports"] = list(dead);
  // A discarded value stands for coverage that was never measured, and the whole "test_coverage"
  // member is then left out.
  if (!coverage.is_discarded()) r["test_coverage"] = {{"coverage_pct", coverage}};
  r["circular_deps"] = list(cycles);
  r["copy_paste"] = list(groups);
  r["db_in_routes"] = list(routes);
  r["todos"] = list(markers);
  r["missing_error_handling"] = list(calls);
  return r;
}

}  // namespace

TEST(DebtScore, SumsCappedTermsUpToOneHundred) {
  const ordered_json absent = ordered_json::value_t::discarded;
  // Coverage adds its shortfall from 60 with the fraction dropped: 59 gives 1 and 45.5 gives 14.
  // Dead exports add a third, rounded down, so 2 give 0 and 44 give 14. In the third row coverage
  // alone adds 60 and the sum is held at 100. Absent coverage adds nothing, so three dead exports
  // give just 1.
  const struct {
    ordered_json coverage;
    int dead, cycles, groups, routes, markers, calls;
    int64_t score;
  } cases[] = {
      {45, 7, 3, 0, 2, 9, 4, 28},       {38, 12, 1, 2, 1, 17, 7, 39},  {0, 50, 10, 12, 10, 40, 25, 100},
      {100, 0, 0, 0, 0, 0, 0, 0},       {60, 0, 0, 0, 0, 0, 0, 0},     {75, 0, 0, 0, 0, 0, 0, 0},
      {59, 0, 0, 0, 0, 0, 0, 1},        {100, 2, 0, 0, 0, 0, 0, 0},    {100, 3, 0, 0, 0, 0, 0, 1},
      {100, 44, 0, 0, 0, 0, 0, 14},     {100, 45, 0, 0, 0, 0, 0, 15},  {100, 0, 4, 4, 4, 0, 0, 20},
      {100, 0, 5, 9, 9, 0, 0, 25},      {100, 0, 0, 0, 0, 3, 2, 0},    {100, 0, 0, 0, 0, 4, 3, 2},
      {100, 0, 0, 0, 0, 19, 15, 9},     {100, 0, 0, 0, 0, 40, 25, 10}, {45.5, 0, 0, 0, 0, 0, 0, 14},
      {absent, 3, 0, 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debt_score(report(c.coverage, c.dead, c.cycles, c.groups, c.routes, c.markers, c.calls)), c.score)
        << c.coverage << " " << c.dead << " " << c.cycles << " " << c.groups << " " << c.routes << " " << c.markers
        << " " << c.calls;
  }
  EXPECT_EQ(debt_score(ordered_json::object()), 0);
  // A score already stored in the report is ignored: coverage of 0 gives 60, not the stored 3.
  auto with_score = report(0, 0, 0, 0, 0, 0, 0);
  with_score["debt_score"] = 3;
  EXPECT_EQ(debt_score(with_score), 60);
}

TEST(DebtScore, LevelAndColourBands) {
  // Each band starts at its lower limit, 30 or 60, and a fraction is not rounded up, so 29.9 is
  // still low.
  const struct {
    double score;
    const char* level;
    const char* colour;
  } cases[] = {{0, "LOW", "green"},      {29, "LOW", "green"},     {29.9, "LOW", "green"}, {30, "MEDIUM", "yellow"},
               {59, "MEDIUM", "yellow"}, {60, "HIGH", "red"},      {100, "HIGH", "red"}};
  for (const auto& c : cases) {
    EXPECT_EQ(debt_level(c.score), c.level) << c.score;
    EXPECT_EQ(debt_color(c.score), c.colour) << c.score;
  }
}
