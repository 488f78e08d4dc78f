// Shared by the extractor tests: a record in one short line, so a table of
// file texts can list the records each one must give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/mapsmith/records.hpp"

namespace meshlore_test {

// "<symbol_type> <name> <line_start>" and " exported" when it is.
inline std::string brief(const corvane::mapsmith::SymbolRecord& r) {
  return r.symbol_type + " " + r.name + " " + std::to_string(r.line_start) + (r.exported ? " exported" : "");
}

inline std::vector<std::string> briefs(const std::vector<corvane::mapsmith::SymbolRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(brief(r));
  return out;
}

struct ExtractCase {
  std::string text;
  std::vector<std::string> records;
};

using Extractor = std::vector<corvane::mapsmith::SymbolRecord> (*)(std::string_view, std::string_view);

inline void expect_cases(Extractor extract, const std::vector<ExtractCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(briefs(extract(c.text, "f")), c.records) << "text:\n" << c.text;
}

// A text of `n` lines "l0".."l<n-1>" with `line` put in place of line `at`.
inline std::string lines_with(int n, int at, const std::string& line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i == at ? line : "l" + std::to_string(i)) + "\n";
  return s;
}

}  // namespace meshlore_test
