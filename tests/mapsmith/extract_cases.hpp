// Table rows for the extractors whose line numbers carry most of their rules:
// each record is described with its first line.
#pragma once

#include <gtest/gtest.h>

#include <random>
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

// Texts of 1 to `max_pieces` pieces drawn at random: the same texts for the
// same pieces and seed.
class RandomTexts {
 public:
  RandomTexts(std::vector<std::string> pieces, std::size_t max_pieces, unsigned seed = 20261217)
      : pieces_(std::move(pieces)), gen_(seed), pick_(0, pieces_.size() - 1), len_(1, max_pieces) {}

  std::string next() {
    std::string text;
    for (std::size_t n = len_(gen_); n > 0; --n) text += pieces_[pick_(gen_)];
    return text;
  }

 private:
  std::vector<std::string> pieces_;
  std::mt19937 gen_;
  std::uniform_int_distribution<std::size_t> pick_, len_;
};

}  // namespace meshlore_test
