// Table rows for the extractors whose line numbers carry most of their rules:
// each record is described with its first line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapsmith/symbol_describe.hpp"

namespace meshlore_test {

// "name symbol_type confidence exported|local line N".
inline std::vector<std::string> described(const std::vector<corvane::mapsmith::SymbolRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(describe(r) + " line " + std::to_string(r.line_start));
  return out;
}

struct ExtractCase {
  std::string text;
  std::vector<std::string> records;
};

using Extractor = std::vector<corvane::mapsmith::SymbolRecord> (*)(std::string_view, std::string_view);

inline void expect_cases(Extractor extract, const std::vector<ExtractCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(described(extract(c.text, "f")), c.records) << "text:\n" << c.text;
}

// A text of `n` lines "l0".."l<n-1>" with `line` put in place of line `at`.
inline std::string lines_with(int n, int at, const std::string& line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i == at ? line : "l" + std::to_string(i)) + "\n";
  return s;
}

}  // namespace meshlore_test
