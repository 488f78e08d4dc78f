// One-line forms of syntax-tree extractor results, so case tables read like
// the behaviour they pin. Symbols add their rows to the graph scanner's
// description: "name symbol_type confidence exported|local start-end".
#pragma once

#include <string>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "mapsmith/symbol_describe.hpp"

namespace meshlore_test {

// One row of an extractor table: a source text and what it must give.
struct SourceCase {
  const char* what;
  const char* source;
  std::vector<std::string> expected;
};

inline std::vector<std::string> describe_rows(const std::vector<corvane::mapsmith::SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms)
    out.push_back(describe(s) + " " + std::to_string(s.line_start) + "-" + std::to_string(s.line_end));
  return out;
}

// "rel to", e.g. "imports ./util".
inline std::vector<std::string> describe(const std::vector<corvane::mapsmith::EdgeRecord>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges) out.push_back(e.rel + " " + e.to);
  return out;
}

}  // namespace meshlore_test
