#include "corvane/kx/retrieve.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "corvane/common/parallel.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/query.hpp"
#include "corvane/kx/roles.hpp"
#include "corvane/kx/scoring.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/values.hpp"
#include "corvane/mapsmith/graph_format/key_hash.hpp"

namespace corvane::kx {

namespace {

template <class Fields>
void require_mapping(const Fields& f, const char* what) {
  if (!f.is_mapping)
    throw std::runtime_error(std::string("graph ") + what + " must be mappings, found " + std::string(f.kind_found));
}

// How many runs in order a loop over `n` items is cut into: a few per thread
// so uneven runs even out. Results never depend on it.
std::size_t parts_for(std::size_t n) {
  constexpr std::size_t kMinRun = 4096;
  return std::max<std::size_t>(1, std::min(n / kMinRun, parallel::thread_count() * 4));
}

// Runs `fn(begin, end, part)` over `parts` runs of [0, n) in order.
template <class Fn>
void for_each_run(std::size_t n, std::size_t parts, Fn fn) {
  parallel::for_each_part(parts, [&](std::size_t k) {
    fn(parallel::part_begin(n, parts, k), parallel::part_end(n, parts, k), k);
  });
}

// Ids are hashed as the scanner's spooled lists hash their keys: any good
// hash serves, as equal hashes are confirmed against the text.
uint64_t hash_text(std::string_view s) { return mapsmith::key_hash(s); }

// The node ids of a graph as a hash table, so that edge ends are counted
// against the nodes that bear their text without a map from every edge end.
// Nodes that share an id share the first of them as their group. The table
// is cut by the top bits of the hash into partitions built side by side.
class IdIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit IdIndex(const std::vector<NodeFields>& nodes) : ids_(nodes.size()), group_(nodes.size()) {
    const std::size_t n = nodes.size();
    if (n >= UINT32_MAX) throw std::runtime_error("graph has too many nodes");
    while (bits_ < 8 && (n >> (bits_ + 13)) > 0) ++bits_;
    const std::size_t partitions = std::size_t{1} << bits_;
    const std::size_t parts = parts_for(n);
    std::vector<uint64_t> hashes(n);
    std::vector<std::vector<uint32_t>> counts(parts, std::vector<uint32_t>(partitions, 0));
    for_each_run(n, parts, [&](std::size_t begin, std::size_t end, std::size_t k) {
      for (std::size_t i = begin; i < end; ++i) {
        ids_[i] = nodes[i].id.text;
        hashes[i] = hash_text(ids_[i]);
        ++counts[k][partition(hashes[i])];
      }
    });
    // Each partition's nodes in stored order: partition-major offsets.
    std::vector<std::size_t> first(partitions + 1, 0);
    std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(partitions));
    std::size_t total = 0;
    for (std::size_t p = 0; p < partitions; ++p) {
      first[p] = total;
      for (std::size_t k = 0; k < parts; ++k) {
        at[k][p] = total;
        total += counts[k][p];
      }
    }
    first[partitions] = total;
    std::vector<uint32_t> order(n);
    for_each_run(n, parts, [&](std::size_t begin, std::size_t end, std::size_t k) {
      for (std::size_t i = begin; i < end; ++i) order[at[k][partition(hashes[i])]++] = static_cast<uint32_t>(i);
    });
    // Each partition has a power of two of slots, at least twice its nodes.
    slot_first_.assign(partitions + 1, 0);
    std::size_t slots = 0;
    for (std::size_t p = 0; p < partitions; ++p) {
      slot_first_[p] = slots;
      slots += std::bit_ceil(std::max<std::size_t>(16, 2 * (first[p + 1] - first[p])));
    }
    slot_first_[partitions] = slots;
    slots_.assign(slots, 0);
    parallel::for_each_part(partitions, [&](std::size_t p) {
      for (std::size_t o = first[p]; o < first[p + 1]; ++o) {
        const uint32_t i = order[o];
        uint64_t* slot = nullptr;
        const uint32_t found = probe(ids_[i], hashes[i], &slot);
        if (found == kNone) *slot = slot_value(hashes[i], i);
        group_[i] = found == kNone ? i : found;
      }
    });
  }

  // The group of the nodes whose id text is `text`, or kNone.
  uint32_t find(std::string_view text) const {
    uint64_t* unused = nullptr;
    return probe(text, hash_text(text), &unused);
  }
  // The same, trying node `guess` first: the symbols a file contains are
  // stored one after another, and so are the edges to them. `guess` moves
  // to the node after the one found.
  uint32_t find(std::string_view text, std::size_t& guess) const {
    if (guess < ids_.size() && ids_[guess] == text) return group_[guess++];
    const uint32_t g = find(text);
    guess = g == kNone ? ids_.size() : g + std::size_t{1};
    return g;
  }
  uint32_t group(std::size_t node) const { return group_[node]; }

 private:
  std::size_t partition(uint64_t h) const { return bits_ == 0 ? 0 : static_cast<std::size_t>(h >> (64 - bits_)); }
  // A slot holds the hash's middle bits and the node index plus one, so
  // that a probe reads a node's id only when those bits agree.
  static uint64_t tag(uint64_t h) { return (h >> 24) & 0xFFFFFFFF00000000ULL; }
  static uint64_t slot_value(uint64_t h, uint32_t node) { return tag(h) | (uint64_t{node} + 1); }

  // The first node with id `text`, or kNone with `*free` at the free slot
  // where it would go.
  uint32_t probe(std::string_view text, uint64_t h, uint64_t** free) const {
    const std::size_t p = partition(h);
    uint64_t* table = slots_.data() + slot_first_[p];
    const std::size_t mask = slot_first_[p + 1] - slot_first_[p] - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const uint64_t slot = table[at];
      if (slot == 0) {
        *free = &table[at];
        return kNone;
      }
      const auto node = static_cast<uint32_t>(slot - 1);
      if ((slot & 0xFFFFFFFF00000000ULL) == tag(h) && ids_[node] == text) return node;
    }
  }

  unsigned bits_ = 0;
  std::vector<std::string_view> ids_;
  std::vector<uint32_t> group_;
  std::vector<std::size_t> slot_first_;
  mutable std::vector<uint64_t> slots_;  // written only while building
};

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

// Best first, ties by id, then as stored: the order of a stable sort by
// score and id.
bool node_before(const ScoredNode& a, const ScoredNode& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.sort_id != b.sort_id) return a.sort_id < b.sort_id;
  return a.index < b.index;
}

bool edge_before(const ScoredEdge& a, const ScoredEdge& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.from != b.from) return a.from < b.from;
  if (a.to != b.to) return a.to < b.to;
  return a.index < b.index;
}

// The first `k` entries of all runs together under the total order
// `before`. Only a few rows are read from hundreds of thousands ranked,
// so each run gives its own first k and only those are sorted.
template <class T, class Before>
std::vector<T> first_k(std::vector<std::vector<T>>& runs, std::size_t k, Before before) {
  std::vector<T> out;
  if (k == 0) return out;
  parallel::for_each_part(runs.size(), [&](std::size_t r) {
    auto& run = runs[r];
    if (run.size() > k) std::nth_element(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(k), run.end(), before);
  });
  for (const auto& run : runs)
    out.insert(out.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(std::min(k, run.size())));
  if (out.size() > k) {
    std::nth_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k), out.end(), before);
    out.resize(k);
  }
  std::sort(out.begin(), out.end(), before);
  return out;
}

// Query terms found in the edge's "from rel to", lower-cased: walked text by
// text when they are ASCII, joined only otherwise.
int64_t edge_term_hits(const EdgeFields& e, const TermSet& terms, TermSet::Marks& marks, std::string& buffer) {
  if (terms.empty()) return 0;
  {
    TermSet::Count count(terms, marks);
    bool ascii = count.feed_lowered_ascii(e.from.text);
    if (ascii) count.feed(" "), ascii = count.feed_lowered_ascii(e.rel.text);
    if (ascii) count.feed(" "), ascii = count.feed_lowered_ascii(e.to.text);
    if (ascii) return count.hits();
  }
  std::string edge_text;
  edge_text.reserve(e.from.text.size() + e.rel.text.size() + e.to.text.size() + 2);
  edge_text.append(e.from.text).append(" ").append(e.rel.text).append(" ").append(e.to.text);
  return terms.count_in_lowered(edge_text, marks, buffer);
}

// Membership of a stored edge end among the chosen rows' ids: texts compare
// as texts, other values by their written form, never equal to a text. Most
// edge ends are not chosen, and their length alone tells.
class ChosenIds {
 public:
  void add(const FieldText& id) {
    // A row without an id stands as the empty text.
    const std::string_view text = id.present ? id.text : std::string_view();
    const uint8_t kind = !id.present || id.is_string ? kText : kOther;
    lengths_.set(std::min(text.size(), lengths_.size() - 1));
    chosen_.push_back({text, kind});
  }
  bool empty() const { return chosen_.empty(); }
  bool contains(const FieldText& f) const {
    if (!f.present || !lengths_.test(std::min(f.text.size(), lengths_.size() - 1))) return false;
    const uint8_t kind = f.is_string ? kText : kOther;
    if (by_text_.empty()) {
      for (const auto& c : chosen_)
        if (c.text.size() == f.text.size() && (c.kinds & kind) && c.text == f.text) return true;
      return false;
    }
    const auto it = by_text_.find(f.text);
    return it != by_text_.end() && (it->second & kind);
  }
  // Once all are added: a long list is looked up through a map.
  void seal() {
    if (chosen_.size() <= 32) return;
    for (const auto& c : chosen_) by_text_[c.text] |= c.kinds;
  }

 private:
  static constexpr uint8_t kText = 1, kOther = 2;
  struct Chosen {
    std::string_view text;
    uint8_t kinds;
  };
  std::vector<Chosen> chosen_;
  std::unordered_map<std::string_view, uint8_t> by_text_;
  std::bitset<256> lengths_;  // the last bit for all longer ids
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

namespace {

// What the capability entries add to the score of a node or an edge end
// whose id is a given text, or starts with a given prefix.
struct CapabilityBoosts {
  CapabilityBoosts(const QueryFacts& facts, const std::vector<CapabilityEntry>& caps)
      : boosts(capability_file_boosts(facts.terms, caps)) {
    for (const auto& [key, boost] : boosts) {
      by_text.emplace(key, boost);
      if (text::ends_with(key, "/")) prefixes.emplace_back(key, boost);
      else if (text::ends_with(key, "*")) prefixes.emplace_back(key.substr(0, key.size() - 1), boost);
    }
  }
  CapabilityBoosts(const CapabilityBoosts&) = delete;
  CapabilityBoosts& operator=(const CapabilityBoosts&) = delete;

  std::unordered_map<std::string, int64_t> boosts;
  std::unordered_map<std::string_view, int64_t> by_text;  // views into `boosts`
  std::vector<std::pair<std::string, int64_t>> prefixes;
};

// Per node id: how many edge ends bear it, and whether the node imports a
// button or a badge.
struct Connectivity {
  static constexpr uint8_t kButton = 1, kBadge = 2;
  bool q_button = false, q_badge = false;  // the question names one
  std::vector<std::atomic<uint32_t>> degree;
  std::vector<std::atomic<uint8_t>> consumer;
};

// Stage 1: the connectivity of every node, from the edges.
Connectivity connect(const Graph& graph, const QueryFacts& facts, const IdIndex& ids) {
  const auto& nodes = graph.node_fields();
  const auto& edges = graph.edge_fields();
  Connectivity c;
  c.q_button = facts.q.find("button") != std::string::npos;
  c.q_badge = facts.q.find("badge") != std::string::npos;
  c.degree = std::vector<std::atomic<uint32_t>>(nodes.size());
  c.consumer = std::vector<std::atomic<uint8_t>>(nodes.size());
  for_each_run(edges.size(), parts_for(edges.size()), [&](std::size_t begin, std::size_t end, std::size_t) {
    std::string buffer;
    // Edges out of one node are mostly stored together.
    std::string_view last_from;
    uint32_t last_from_group = IdIndex::kNone;
    std::size_t next_to = SIZE_MAX;
    for (std::size_t i = begin; i < end; ++i) {
      const EdgeFields& e = edges[i];
      require_mapping(e, "edges");
      if (e.from.text != last_from || i == begin) {
        last_from = e.from.text;
        last_from_group = ids.find(last_from);
      }
      if (!e.from.text.empty() && last_from_group != IdIndex::kNone)
        c.degree[last_from_group].fetch_add(1, std::memory_order_relaxed);
      if (!e.to.text.empty()) {
        if (const uint32_t g = ids.find(e.to.text, next_to); g != IdIndex::kNone)
          c.degree[g].fetch_add(1, std::memory_order_relaxed);
      }
      if ((c.q_button || c.q_badge) && e.rel.text == "imports") {
        const std::string_view target = text::to_lower_into(e.to.text, buffer);
        const uint8_t bits = (target.find("button") != target.npos ? Connectivity::kButton : 0) |
                             (target.find("badge") != target.npos ? Connectivity::kBadge : 0);
        if (bits == 0) continue;
        if (last_from_group != IdIndex::kNone) c.consumer[last_from_group].fetch_or(bits, std::memory_order_relaxed);
      }
    }
  });
  return c;
}

// Stage 2: every node that scores above 0, in runs of stored order.
std::vector<std::vector<ScoredNode>> score_nodes(const Graph& graph, const QueryFacts& facts,
                                                 const CapabilityBoosts& caps, const IdIndex& ids,
                                                 const Connectivity& c) {
  const auto& nodes = graph.node_fields();
  const std::size_t node_parts = parts_for(nodes.size());
  std::vector<std::vector<ScoredNode>> node_runs(node_parts);
  for_each_run(nodes.size(), node_parts, [&](std::size_t begin, std::size_t end, std::size_t k) {
    ScoreScratch scratch;
    auto& run = node_runs[k];
    for (std::size_t i = begin; i < end; ++i) {
      require_mapping(nodes[i], "nodes");
      const std::string_view node_id = nodes[i].id.text;
      int64_t score = score_node(graph, i, facts, scratch);
      if (!caps.by_text.empty()) {
        if (const auto it = caps.by_text.find(node_id); it != caps.by_text.end()) score += it->second;
      }
      for (const auto& [prefix, boost] : caps.prefixes)
        if (text::starts_with(node_id, prefix)) score += boost;
      const uint32_t g = ids.group(i);
      score += std::min<int64_t>(4, c.degree[g].load(std::memory_order_relaxed) / 3);
      const uint8_t consumes = c.consumer[g].load(std::memory_order_relaxed);
      if (c.q_button && (consumes & Connectivity::kButton)) score += 6;
      if (c.q_button && !c.q_badge && (consumes & Connectivity::kBadge)) score -= 2;
      if (c.q_badge && (consumes & Connectivity::kBadge)) score += 4;
      if (score > 0) run.push_back({score, i, node_id});
    }
  });
  return node_runs;
}

// Stage 3: the best `top_files` rows, one per file, into `files`; the ids
// of their nodes are returned.
ChosenIds choose_files(const Graph& graph, const QueryFacts& facts, std::vector<std::vector<ScoredNode>>& node_runs,
                       int64_t top_files, std::vector<ordered_json>& files) {
  const auto& nodes = graph.node_fields();
  ChosenIds chosen_ids;
  if (top_files > 0) {
    // One row per file: rows of a file already shown are skipped, so take
    // more of the order until enough rows are found or it runs out.
    const auto wanted = static_cast<std::size_t>(top_files);
    std::vector<ScoredNode> rows;
    for (std::size_t k = std::max<std::size_t>(64, 4 * std::min<std::size_t>(wanted, SIZE_MAX / 16));; k *= 4) {
      const std::vector<ScoredNode> ranked = first_k(node_runs, k, node_before);
      rows.clear();
      std::unordered_set<std::string_view> seen_file_bases;
      for (const auto& sn : ranked) {
        if (rows.size() >= wanted) break;
        const std::string_view node_id = sn.sort_id;
        const bool symbol = nodes[sn.index].kind.text == "symbol";
        const std::string_view base = symbol ? node_id.substr(0, node_id.find("::")) : node_id;
        if (seen_file_bases.insert(base).second) rows.push_back(sn);
      }
      if (rows.size() >= wanted || ranked.size() < k) break;
    }
    for (const auto& sn : rows) {
      const NodeFields& n = nodes[sn.index];
      ordered_json row = graph.node(sn.index, /*with_content=*/false);
      row["_score"] = sn.score;
      row["_role"] = node_role(sn.sort_id, n.ext.text);
      row["_intent"] = facts.intent;
      chosen_ids.add(n.id);
      files.push_back(std::move(row));
    }
  }
  chosen_ids.seal();
  return chosen_ids;
}

// Stage 4: the best `top_edges` edges, as stored.
std::vector<ordered_json> choose_edges(const Graph& graph, const QueryFacts& facts, const CapabilityBoosts& caps,
                                       const ChosenIds& chosen_ids, int64_t top_edges) {
  const auto& edges = graph.edge_fields();
  const std::size_t edge_parts = parts_for(edges.size());
  std::vector<std::vector<ScoredEdge>> edge_runs(edge_parts);
  for_each_run(edges.size(), edge_parts, [&](std::size_t begin, std::size_t end, std::size_t k) {
    TermSet::Marks marks;
    std::string buffer;
    auto& run = edge_runs[k];
    const auto capability = [&](const FieldText& f) {
      return f.present && f.is_string && caps.by_text.count(f.text);
    };
    // Edges out of one node are mostly stored together, and few relations
    // are named: with entry bits, each of those texts is walked once.
    const TermSet& terms = facts.term_set;
    const bool by_entries = terms.has_entry_bits();
    std::string_view last_from, last_rel;
    std::optional<uint32_t> from_entries, rel_entries;
    for (std::size_t i = begin; i < end; ++i) {
      const EdgeFields& e = edges[i];
      int64_t hits = 0;
      if (by_entries) {
        if (i == begin || e.from.text != last_from)
          last_from = e.from.text, from_entries = terms.entries_in_lowered_ascii(last_from);
        if (i == begin || e.rel.text != last_rel)
          last_rel = e.rel.text, rel_entries = terms.entries_in_lowered_ascii(last_rel);
        const std::optional<uint32_t> to_entries = terms.entries_in_lowered_ascii(e.to.text);
        hits = from_entries && rel_entries && to_entries ? terms.hits_of(*from_entries | *rel_entries | *to_entries)
                                                         : edge_term_hits(e, terms, marks, buffer);
      } else {
        hits = edge_term_hits(e, terms, marks, buffer);
      }
      int64_t score = 2 * hits;
      if (!chosen_ids.empty() && (chosen_ids.contains(e.from) || chosen_ids.contains(e.to))) score += 4;
      if (!caps.by_text.empty() && (capability(e.from) || capability(e.to))) score += 2;
      if (e.rel.text == "imports") score += 1;
      if (score > 0) run.push_back({score, i, e.from.text, e.to.text});
    }
  });
  std::size_t scored_edges = 0;
  for (const auto& run : edge_runs) scored_edges += run.size();
  std::vector<ordered_json> out;
  for (const auto& se : first_k(edge_runs, first_n_count(top_edges, scored_edges), edge_before))
    out.push_back(graph.edge(se.index));
  return out;
}

// When nothing ranks, the first nodes and edges as stored stand instead.
void stored_order_when_none_rank(const Graph& graph, int64_t top_files, int64_t top_edges, RetrieveResult& result) {
  if (result.files.empty()) {
    const std::size_t n = first_n_count(top_files, graph.node_count());
    for (std::size_t i = 0; i < n; ++i) result.files.push_back(graph.node(i, /*with_content=*/true));
  }
  if (result.edges.empty()) {
    const std::size_t n = first_n_count(top_edges, graph.edge_count());
    for (std::size_t i = 0; i < n; ++i) result.edges.push_back(graph.edge(i));
  }
}

}  // namespace

RetrieveResult retrieve(const Graph& graph, std::string_view query, int64_t top_files, int64_t top_edges,
                        const std::vector<CapabilityEntry>& caps) {
  const QueryFacts facts(tokenize_query(query), query);
  const CapabilityBoosts boosts(facts, caps);
  graph.check_lists();
  const IdIndex ids(graph.node_fields());
  const Connectivity connectivity = connect(graph, facts, ids);
  std::vector<std::vector<ScoredNode>> node_runs = score_nodes(graph, facts, boosts, ids, connectivity);
  RetrieveResult result;
  const ChosenIds chosen_ids = choose_files(graph, facts, node_runs, top_files, result.files);
  result.edges = choose_edges(graph, facts, boosts, chosen_ids, top_edges);
  stored_order_when_none_rank(graph, top_files, top_edges, result);
  return result;
}

}  // namespace corvane::kx
