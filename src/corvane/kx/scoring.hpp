// The relevance of one graph node, file or symbol, to one query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/kx/graph.hpp"
#include "corvane/kx/query.hpp"

namespace corvane::kx {

// Everything node scoring derives from the query alone, worked out once per
// query instead of once per node.
struct QueryFacts {
  std::vector<std::string> terms;
  std::string query;  // as given
  std::string q;      // lower-cased
  std::string intent;
  Route route;

  QueryFacts(std::vector<std::string> query_terms, std::string_view query_text);
};

int64_t score_node(const nlohmann::ordered_json& node, const std::vector<std::string>& terms, std::string_view query);
// Scores node `i` of a loaded graph.
int64_t score_node(const Graph& graph, std::size_t i, const QueryFacts& facts);

}  // namespace corvane::kx
