/*
 * Adds up capped penalties for each kind of finding, so that no single kind can dominate the
 * score, and maps a score to a colour and a level word. Both mappings use the same limits, 30 and
 * 60, and must change together.
 */
#include "corvane/audit/score.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"

namespace corvane::audit {

int64_t debt_score(const ordered_json& r) {
  // Coverage is an integer in every report the audit builds; a fractional
  // value keeps its fraction until the end.
  double cov = 100;
  if (r.is_object()) {
    const auto tc = r.find("test_coverage");
    if (tc != r.end() && tc->is_object()) {
      const auto pct = tc->find("coverage_pct");
      if (pct != tc->end() && pct->is_number()) cov = pct->get<double>();
    }
  }
  const auto count = [&](std::string_view key) { return static_cast<int64_t>(list_at(r, key).size()); };
  // Integer division drops remainders: 10 dead exports add 3, and 45 or more add the full 15.
  const int64_t whole = std::min<int64_t>(count("dead_exports") / 3, 15) +
                        std::min<int64_t>(count("circular_deps") * 2, 10) +
                        std::min<int64_t>(count("copy_paste") * 2, 10) + std::min<int64_t>(count("db_in_routes"), 5) +
                        std::min<int64_t>(count("todos") / 4, 5) +
                        std::min<int64_t>(count("missing_error_handling") / 3, 5);
  // Coverage of 60 or more adds nothing, 45 adds 15. The parts can reach 60 + 50 = 110, hence the
  // cap at 100.
  const double score = std::max(0.0, 60 - cov) + static_cast<double>(whole);
  return static_cast<int64_t>(std::min(score, 100.0));
}

std::string_view debt_color(double score) {
  const double s = std::trunc(score);
  return s < 30 ? "green" : s < 60 ? "yellow" : "red";
}

std::string_view debt_level(double score) {
  const double s = std::trunc(score);
  return s < 30 ? "LOW" : s < 60 ? "MEDIUM" : "HIGH";
}

}  // namespace corvane::audit
