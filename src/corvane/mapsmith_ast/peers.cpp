/*
 * Finds files of one folder whose names suggest that they belong together, and links them in both
 * directions. File ids are grouped by folder, and each stem is reduced to a bit mask of the table
 * patterns that accept it. Pairs inside a group are then tested on the masks alone, so no pattern
 * runs again during the quadratic step.
 */
#include "corvane/mapsmith_ast/peers.hpp"

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::mapsmith_ast {

const std::array<PeerPair, 22>& peer_pairs() {
  static const std::array<PeerPair, 22> pairs = {{
      {re::Regex("^routes?$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^route$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^router$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^routes?$", re::I), re::Regex("^guards?$", re::I)},
      {re::Regex("^routes?$", re::I), re::Regex("^interceptors?$", re::I)},
      {re::Regex("^controllers?$", re::I), re::Regex("^services?$", re::I)},
      {re::Regex("^handlers?$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^handlers?$", re::I), re::Regex("^validators?$", re::I)},
      {re::Regex("^views?$", re::I), re::Regex("^serializers?$", re::I)},
      {re::Regex("^views?$", re::I), re::Regex("^schemas?$", re::I)},
      {re::Regex("^resolvers?$", re::I), re::Regex("^guards?$", re::I)},
      {re::Regex("^resolvers?$", re::I), re::Regex("^interceptors?$", re::I)},
      {re::Regex("^models?$", re::I), re::Regex("^schemas?$", re::I)},
      {re::Regex("^models?$", re::I), re::Regex("^migrations?$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^guards?$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^permissions?$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^policies$", re::I)},
      {re::Regex("^auth$", re::I), re::Regex("^middlewares?$", re::I)},
      {re::Regex("^handlers?$", re::I), re::Regex("^routers?$", re::I)},
      {re::Regex("^services?$", re::I), re::Regex("^repositor(?:y|ies)$", re::I)},
      {re::Regex("^services?$", re::I), re::Regex("^repos?$", re::I)},
      {re::Regex("^routes?$", re::I), re::Regex("^dep(endencies)?s?$", re::I)},
  }};
  return pairs;
}

namespace {

// Which patterns of the table accept a stem: bit 2r for the first pattern of
// row r, bit 2r+1 for the second. Worked out once per file, so a folder of
// many files costs one pass of the patterns per file, and only files that some
// pattern accepts take part in the pairing.
using AcceptMask = uint64_t;
// 22 rows take 44 bits; a table of more than 32 rows would shift past the mask, so it must fail to
// compile.
static_assert(std::tuple_size_v<std::decay_t<decltype(peer_pairs())>> * 2 <= 64);

// Expects a lower-cased stem without extension. "routes" is accepted by the first pattern of rows
// 0, 3, 4 and 21, which sets bits 0, 6, 8 and 42; "guards" by the second pattern of rows 3, 10 and
// 14, which sets bits 7, 21 and 29.
AcceptMask accept_mask(std::string_view stem) {
  AcceptMask mask = 0;
  const auto& pairs = peer_pairs();
  for (std::size_t r = 0; r < pairs.size(); ++r) {
    if (pairs[r].first.match(stem)) mask |= AcceptMask{1} << (2 * r);
    if (pairs[r].second.match(stem)) mask |= AcceptMask{1} << (2 * r + 1);
  }
  return mask;
}

// The two bits must come from opposite sides of the same row. "routes" and "guards" meet in row 3
// through bits 6 and 7, whereas "route" and "routes" sit on the same side of their shared rows and
// are no peers.
bool is_peer_pair(AcceptMask a, AcceptMask b) {
  for (std::size_t r = 0; r < peer_pairs().size(); ++r) {
    const AcceptMask first = AcceptMask{1} << (2 * r), second = AcceptMask{1} << (2 * r + 1);
    if (((a & first) && (b & second)) || ((a & second) && (b & first))) return true;
  }
  return false;
}

// The id is a view into the caller's list, which must stay unchanged while the groups are in use.
struct PeerEntry {
  std::string_view id;
  AcceptMask accepted;
};

}  // namespace

std::vector<mapsmith::EdgeRecord> structural_peer_edges(const std::vector<std::string>& file_ids) {
  std::vector<std::vector<PeerEntry>> groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (const std::string& id : file_ids) {
    const std::size_t slash = id.rfind('/');
    const std::string_view whole(id);
    // "src/api/routes.ts" splits into "src/api" and "routes.ts"; an id without a slash goes to the
    // folder ".".
    const std::string_view folder = slash == std::string::npos ? std::string_view(".") : whole.substr(0, slash);
    const std::string_view name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const std::string ext = paths::suffix(name);
    // The map stores an index, not a pointer, because `groups` may move its elements as it grows.
    // Iterating `groups` later also keeps folders in order of first occurrence, which the
    // unordered map would not.
    const auto [it, fresh] = group_of.emplace(folder, groups.size());
    if (fresh) groups.emplace_back();
    const AcceptMask accepted = accept_mask(text::to_lower(name.substr(0, name.size() - ext.size())));
    if (accepted) groups[it->second].push_back({id, accepted});
  }
  std::vector<mapsmith::EdgeRecord> edges;
  for (const auto& group : groups) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      // Starting after `i` keeps an entry from pairing with itself and tries each pair once; the
      // two pushes below supply both directions.
      for (std::size_t j = i + 1; j < group.size(); ++j) {
        if (!is_peer_pair(group[i].accepted, group[j].accepted)) continue;
        edges.push_back({std::string(group[i].id), std::string(group[j].id), "structural_peer"});
        edges.push_back({std::string(group[j].id), std::string(group[i].id), "structural_peer"});
      }
    }
  }
  return edges;
}

}  // namespace corvane::mapsmith_ast
