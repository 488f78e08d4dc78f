// Compact one-line forms of extractor results, so case tables read like the
// behaviour they pin: "name type/confidence [exported] start-end".
#pragma once

#include <string>
#include <vector>

#include "corvane/mapsmith/records.hpp"

namespace meshlore_test {

inline std::vector<std::string> describe(const std::vector<corvane::mapsmith::SymbolRecord>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms)
    out.push_back(s.name + " " + s.symbol_type + "/" + s.confidence + (s.exported ? " exported " : " ") +
                  std::to_string(s.line_start) + "-" + std::to_string(s.line_end));
  return out;
}

inline std::vector<std::string> describe(const std::vector<corvane::mapsmith::EdgeRecord>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges) out.push_back(e.rel + " " + e.to);
  return out;
}

}  // namespace meshlore_test
