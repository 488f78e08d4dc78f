// One-line descriptions of symbol records, so extractor tests read as tables.
#pragma once

#include <string>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"

namespace meshlore_test {

// "name symbol_type confidence exported|local", e.g. "GET api_route high exported".
inline std::string describe(const corvane::mapsmith::SymbolRecord& s) {
  return s.name + " " + s.symbol_type + " " + s.confidence + (s.exported ? " exported" : " local");
}

inline std::vector<std::string> describe(const std::vector<corvane::mapsmith::SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms) out.push_back(describe(s));
  return out;
}

}  // namespace meshlore_test
