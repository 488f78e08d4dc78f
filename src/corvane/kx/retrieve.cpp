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
// other values by their written form, never equal to a text.
std::string member_key(const FieldText& f) { return (f.is_string ? "s" : "o") + std::string(f.text); }

template <class Fields>
void require_mapping(const Fields& f, const char* what) {
  if (!f.is_mapping) throw std::runtime_error(std::string("graph ") + what + " must be mappings, found " + std::string(f.kind_found));
}

struct ScoredNode {
  int64_t score;
  std::size_t index;
  std::string_view sort_id;
};

struct ScoredEdge {
  int64_t score;
  std::size_t index;
  std::string_view from, to;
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
  graph.check_lists();
  const auto& nodes = graph.node_fields();
  const auto& edges = graph.edge_fields();

  std::unordered_map<std::string_view, int64_t> degree;
  std::unordered_set<std::string_view> button_consumers, badge_consumers;
  for (const auto& e : edges) {
    require_mapping(e, "edges");
    if (!e.from.text.empty()) ++degree[e.from.text];
    if (!e.to.text.empty()) ++degree[e.to.text];
    if (e.rel.text == "imports") {
      const std::string target = text::to_lower(e.to.text);
      if (target.find("button") != target.npos) button_consumers.insert(e.from.text);
      if (target.find("badge") != target.npos) badge_consumers.insert(e.from.text);
    }
  }

  const bool q_button = facts.q.find("button") != std::string::npos;
  const bool q_badge = facts.q.find("badge") != std::string::npos;
  std::vector<ScoredNode> node_scored;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    require_mapping(nodes[i], "nodes");
    const std::string_view node_id = nodes[i].id.text;
    int64_t score = score_node(graph, i, facts);
    if (!cap_boost.empty()) {
      if (const auto it = cap_boost.find(std::string(node_id)); it != cap_boost.end()) score += it->second;
    }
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
  std::unordered_set<std::string_view> seen_file_bases;
  std::unordered_set<std::string> chosen_ids;
  for (const auto& sn : node_scored) {
    if (top_files <= 0 || result.files.size() >= static_cast<std::size_t>(top_files)) break;
    const NodeFields& n = nodes[sn.index];
    const std::string_view node_id = sn.sort_id;
    const bool symbol = n.kind.text == "symbol";
    const std::string_view base = symbol ? node_id.substr(0, node_id.find("::")) : node_id;
    if (!seen_file_bases.insert(base).second) continue;

    ordered_json row = graph.node(sn.index, /*with_content=*/false);
    row["_score"] = sn.score;
    row["_role"] = node_role(node_id, n.ext.text);
    row["_intent"] = facts.intent;
    chosen_ids.insert(n.id.present ? member_key(n.id) : member_key(FieldText{"", true, true}));
    result.files.push_back(std::move(row));
  }

  std::vector<ScoredEdge> edge_scored;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const EdgeFields& e = edges[i];
    std::string edge_text;
    edge_text.reserve(e.from.text.size() + e.rel.text.size() + e.to.text.size() + 2);
    edge_text.append(e.from.text).append(" ").append(e.rel.text).append(" ").append(e.to.text);
    int64_t score = 2 * score_terms(edge_text, facts.term_set);
    const auto chosen = [&](const FieldText& f) { return f.present && chosen_ids.count(member_key(f)); };
    const auto capability = [&](const FieldText& f) {
      return f.present && f.is_string && cap_boost.count(std::string(f.text));
    };
    if (!chosen_ids.empty() && (chosen(e.from) || chosen(e.to))) score += 4;
    if (!cap_boost.empty() && (capability(e.from) || capability(e.to))) score += 2;
    if (e.rel.text == "imports") score += 1;
    if (score > 0) edge_scored.push_back({score, i, e.from.text, e.to.text});
  }
  std::stable_sort(edge_scored.begin(), edge_scored.end(), [](const ScoredEdge& a, const ScoredEdge& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.from != b.from) return a.from < b.from;
    return a.to < b.to;
  });
  const std::size_t edge_count = first_n_count(top_edges, edge_scored.size());
  for (std::size_t k = 0; k < edge_count; ++k) result.edges.push_back(graph.edge(edge_scored[k].index));

  if (result.files.empty()) {
    const std::size_t n = first_n_count(top_files, nodes.size());
    for (std::size_t i = 0; i < n; ++i) result.files.push_back(graph.node(i, /*with_content=*/true));
  }
  if (result.edges.empty()) {
    const std::size_t n = first_n_count(top_edges, edges.size());
    for (std::size_t i = 0; i < n; ++i) result.edges.push_back(graph.edge(i));
  }
  return result;
}

}  // namespace corvane::kx
