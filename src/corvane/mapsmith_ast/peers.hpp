// The name pairs that make two files of one folder structural peers (routes
// and middleware, controllers and services, ...).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace corvane::mapsmith_ast {

// One row: a file stem accepted by `first` and another accepted by `second`
// (in either order) are peers. Both patterns are anchored at both ends.
struct PeerPair {
  re::Regex first;
  re::Regex second;
};

// The 22 rows in their fixed order (the first matching row decides), each
// pattern compiled once, case-insensitive, on first use. Programs call it at
// start so a pattern that fails to compile stops them before any work.
const std::array<PeerPair, 22>& peer_pairs();

// "structural_peer" edges, both directions, between files of one folder whose
// lower-cased stems (name without its last extension) form a row of the
// table; the first matching row decides, so a pair gets at most two edges.
// Folders are compared exactly, in the order they first occur; within one,
// each pair of entries is tried once, in input order. The same id given twice
// pairs twice: the caller removes repeated edges.
std::vector<mapsmith::EdgeRecord> structural_peer_edges(const std::vector<std::string>& file_ids);

}  // namespace corvane::mapsmith_ast
