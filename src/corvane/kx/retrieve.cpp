#include "corvane/kx/retrieve.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "corvane/common/text.hpp"
#include "corvane/kx/query.hpp"
#include "corvane/kx/roles.hpp"
#include "corvane/kx/scoring.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

namespace {

// Membership of a stored edge end among stored ids: texts compare as texts,
// other values only with values of the same written form and kind.
std::string member_key(const ordered_json& v) {
  return v.is_string() ? "s" + v.get_ref<const std::string&>() : "o" + as_text(v);
}

const ordered_json* find_key(const ordered_json& obj, const char* key) {
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

void require_mapping(const ordered_json& v, const char* what) {
  if (!v.is_object()) throw std::runtime_error(std::string("graph ") + what + " must be a mapping, found " + kind_name(v));
}

struct ScoredNode {
  int64_t score;
  std::size_t index;
  std::string sort_id;
};

struct ScoredEdge {
  int64_t score;
  std::size_t index;
  std::string from, to;
};

}  // namespace

std::size_t first_n_count(int64_t n, std::size_t size) {
  const auto sz = static_cast<int64_t>(size);
  if (n >= sz) return size;
  if (n >= 0) return static_cast<std::size_t>(n);
  return static_cast<std::size_t>(std::max<int64_t>(0, sz + n));
}

RetrieveResult retrieve(const Graph& graph, std::string_view query, int64_t top_files, int64_t top_edges) {
  return retrieve(graph, query, top_files, top_edges, load_capability_index(CAPABILITY_INDEX()));
}

RetrieveResult retrieve(const Graph& graph, std::string_view query, int64_t top_files, int64_t top_edges,
                        const std::vector<CapabilityEntry>& caps) {
  const QueryFacts facts(tokenize_query(query), query);
  const auto cap_boost = capability_file_boosts(facts.terms, caps);
  std::vector<std::pair<std::string, int64_t>> prefix_boosts;
  for (const auto& [key, boost] : cap_boost) {
    if (text::ends_with(key, "/")) prefix_boosts.emplace_back(key, boost);
    else if (text::ends_with(key, "*")) prefix_boosts.emplace_back(key.substr(0, key.size() - 1), boost);
  }
  const ordered_json& nodes = graph.nodes();
  const ordered_json& edges = graph.edges();

  std::unordered_map<std::string, int64_t> degree;
  std::unordered_set<std::string> button_consumers, badge_consumers;
  for (const auto& e : edges) {
    require_mapping(e, "edges");
    const std::string from = text_or(e, "from", ""), to = text_or(e, "to", ""), rel = text_or(e, "rel", "");
    if (!from.empty()) ++degree[from];
    if (!to.empty()) ++degree[to];
    if (rel == "imports") {
      const std::string target = text::to_lower(to);
      if (target.find("button") != target.npos) button_consumers.insert(from);
      if (target.find("badge") != target.npos) badge_consumers.insert(from);
    }
  }

  const bool q_button = facts.q.find("button") != std::string::npos;
  const bool q_badge = facts.q.find("badge") != std::string::npos;
  std::vector<ScoredNode> node_scored;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ordered_json& node = nodes[i];
    require_mapping(node, "nodes");
    const std::string node_id = text_or(node, "id", "");
    int64_t score = score_node(node, facts);
    if (const auto it = cap_boost.find(node_id); it != cap_boost.end()) score += it->second;
    for (const auto& [prefix, boost] : prefix_boosts)
      if (text::starts_with(node_id, prefix)) score += boost;
    if (const auto it = degree.find(node_id); it != degree.end()) score += std::min<int64_t>(4, it->second / 3);
    if (q_button && button_consumers.count(node_id)) score += 6;
    if (q_button && !q_badge && badge_consumers.count(node_id)) score -= 2;
    if (q_badge && badge_consumers.count(node_id)) score += 4;
    if (score > 0) node_scored.push_back({score, i, node_id});
  }
  std::stable_sort(node_scored.begin(), node_scored.end(), [](const ScoredNode& a, const ScoredNode& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.sort_id < b.sort_id;
  });

  RetrieveResult result;
  std::unordered_set<std::string> seen_file_bases, chosen_ids;
  for (const auto& sn : node_scored) {
    if (top_files <= 0 || result.files.size() >= static_cast<std::size_t>(top_files)) break;
    const ordered_json& node = nodes[sn.index];
    const std::string& node_id = sn.sort_id;
    const std::string kind = text_or(node, "kind", "file");
    const std::string base = kind == "symbol" ? node_id.substr(0, node_id.find("::")) : node_id;
    if (!seen_file_bases.insert(base).second) continue;

    ordered_json row = ordered_json::object();
    for (auto it = node.begin(); it != node.end(); ++it)
      if (it.key() != "content") row[it.key()] = it.value();
    row["_score"] = sn.score;
    row["_role"] = node_role(node_id, text_or(node, "ext", ""));
    row["_intent"] = facts.intent;
    const ordered_json* id = find_key(node, "id");
    chosen_ids.insert(id ? member_key(*id) : member_key(ordered_json("")));
    result.files.push_back(std::move(row));
  }

  std::vector<ScoredEdge> edge_scored;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const ordered_json& e = edges[i];
    const std::string rel = text_or(e, "rel", "");
    const std::string from = text_or(e, "from", ""), to = text_or(e, "to", "");
    int64_t score = 2 * score_text(from + " " + rel + " " + to, facts.terms);
    const ordered_json* from_v = find_key(e, "from");
    const ordered_json* to_v = find_key(e, "to");
    const auto chosen = [&](const ordered_json* v) { return v && chosen_ids.count(member_key(*v)); };
    const auto capability = [&](const ordered_json* v) {
      return v && v->is_string() && cap_boost.count(v->get_ref<const std::string&>());
    };
    if (chosen(from_v) || chosen(to_v)) score += 4;
    if (capability(from_v) || capability(to_v)) score += 2;
    if (rel == "imports") score += 1;
    if (score > 0) edge_scored.push_back({score, i, from, to});
  }
  std::stable_sort(edge_scored.begin(), edge_scored.end(), [](const ScoredEdge& a, const ScoredEdge& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.from != b.from) return a.from < b.from;
    return a.to < b.to;
  });
  const std::size_t edge_count = first_n_count(top_edges, edge_scored.size());
  for (std::size_t k = 0; k < edge_count; ++k) result.edges.push_back(edges[edge_scored[k].index]);

  if (result.files.empty()) {
    const std::size_t n = first_n_count(top_files, nodes.size());
    for (std::size_t i = 0; i < n; ++i) result.files.push_back(graph.node_as_stored(i));
  }
  if (result.edges.empty()) {
    const std::size_t n = first_n_count(top_edges, edges.size());
    for (std::size_t i = 0; i < n; ++i) result.edges.push_back(edges[i]);
  }
  return result;
}

}  // namespace corvane::kx
