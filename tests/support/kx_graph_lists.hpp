// A loaded graph's node and edge lists as values, for tests that compare
// them with what the stored text holds.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

#include "corvane/kx/graph.hpp"

namespace meshlore_test {

// "nodes" without their "content", an empty list when absent. Throws what
// check_lists throws, and what building a node throws.
inline nlohmann::ordered_json graph_nodes(const corvane::kx::Graph& g) {
  g.check_lists();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < g.node_count(); ++i) list.push_back(g.node(i, false));
  return list;
}

// "edges" as stored, an empty list when absent. Throws as graph_nodes does.
inline nlohmann::ordered_json graph_edges(const corvane::kx::Graph& g) {
  g.check_lists();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < g.edge_count(); ++i) list.push_back(g.edge(i));
  return list;
}

}  // namespace meshlore_test
