// From a question to the few files, symbols and relations worth reading.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/kx/capability.hpp"
#include "corvane/kx/graph.hpp"

namespace corvane::kx {

struct RetrieveResult {
  // Ranked rows (a node without "content", then "_score", "_role" and
  // "_intent"), or, when nothing ranks, the first nodes as stored.
  std::vector<ordered_json> files;
  // Edges as stored, best first.
  std::vector<ordered_json> edges;
};

// Reads the capability index at CAPABILITY_INDEX anew, then ranks.
RetrieveResult retrieve(const Graph& graph, std::string_view query, int64_t top_files, int64_t top_edges);

// Ranks with capability entries already read.
RetrieveResult retrieve(const Graph& graph, std::string_view query, int64_t top_files, int64_t top_edges,
                        const std::vector<CapabilityEntry>& caps);

// How many of `size` entries "the first n" takes: all when n reaches the
// size, none for 0, and all but the last -n for a negative n.
std::size_t first_n_count(int64_t n, std::size_t size);

}  // namespace corvane::kx
