// The name pairs that make two files of one folder structural peers (routes
// and middleware, controllers and services, ...).
#pragma once

#include <array>

#include "corvane/common/regex.hpp"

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
const std::array<PeerPair, 22>& _PEER_PAIRS();

}  // namespace corvane::mapsmith_ast
