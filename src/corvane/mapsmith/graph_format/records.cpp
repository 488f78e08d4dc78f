/*
 * Turns graph records into the JSON graph document, and prepares file ids and edge lists for it.
 * One template fixes the order of the document's keys and leaves both lists to callbacks, so the
 * text built in memory and the text sent to a file share one layout. The file overloads all end in
 * the one that takes a writer and two list callbacks, where a single buffer passes between the
 * JSON writer and the file.
 */
#include "corvane/mapsmith/graph_format/records.hpp"

#include <limits>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/paths.hpp"

namespace corvane::mapsmith {

void write_node(json::JsonWriter& w, const Node& n) {
  w.begin_object();
#define MESHLORE_NODE_EACH_X(name, type) \
  w.key(#name);                          \
  w.value(n.name);
  MESHLORE_NODE_FIELDS_OF_KIND(n.kind == "file")
#undef MESHLORE_NODE_EACH_X
  w.end_object();
}

void write_edge(json::JsonWriter& w, const EdgeRecord& e) {
  w.begin_object();
  w.key("from");
  w.value(e.from);
  w.key("to");
  w.value(e.to);
  w.key("rel");
  w.value(e.rel);
  w.end_object();
}

namespace {

// Writes the graph document into `out`, its lists through `nodes` and
// `edges` (see GraphList).
template <typename Nodes, typename Edges>
void write_document_text(const InfoGraph& g, std::optional<bool> ast_mode, std::string& out, Nodes&& nodes,
                         Edges&& edges) {
  // The list callbacks may empty `out` while this writer is still open on it, so nothing here may
  // count on earlier text still being there.
  json::JsonWriter w(out, 2);
  w.begin_object();
  w.key("root");
  w.value(g.root);
  if (g.db_path) {
    w.key("backend");
    w.value("sqlite");
    w.key("db_path");
    w.value(*g.db_path);
  }
  // The counts come from the graph's own fields, not from its vectors, which may be empty when the
  // lists are supplied apart.
  w.key("node_count");
  w.value(g.node_count);
  w.key("edge_count");
  w.value(g.edge_count);
  w.key("file_count");
  w.value(g.file_count);
  w.key("symbol_count");
  w.value(g.symbol_count);
  w.key("nodes");
  w.begin_array();
  nodes(w);
  w.end_array();
  w.key("edges");
  w.begin_array();
  edges(w);
  w.end_array();
  if (ast_mode) {
    w.key("ast_mode");
    w.value(*ast_mode);
  }
  w.end_object();
}

// The document of a large project runs to gigabytes: it goes to the file in
// pieces of about this size instead of being built whole first.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

std::string graph_to_json(const InfoGraph& g, std::optional<bool> ast_mode) {
  std::string out;
  std::size_t reserve = 4096;
  // An estimate with some room for escapes and keys: a content of 1000 bytes adds 1356. Edges are
  // not counted, so the string may still grow.
  for (const auto& n : g.nodes) reserve += n.content.size() * 11 / 10 + 256;
  out.reserve(reserve);
  write_document_text(
      g, ast_mode, out, [&](json::JsonWriter& w) { for (const auto& n : g.nodes) write_node(w, n); },
      [&](json::JsonWriter& w) { for (const auto& e : g.edges) write_edge(w, e); });
  return out;
}

void write_graph_file(const std::string& path, const InfoGraph& g, std::optional<bool> ast_mode,
                      const GraphList& nodes, const GraphList& edges) {
  files::AtomicWriter file(path);
  write_graph_file(file, g, ast_mode, nodes, edges);
  // An exception from any write above leaves before this commit.
  file.commit();
}

void write_graph_file(files::AtomicWriter& file, const InfoGraph& g, std::optional<bool> ast_mode,
                      const GraphList& nodes, const GraphList& edges) {
  std::string out;
  // Twice the piece size, because a buffer just under one piece still takes a whole further
  // element before it is drained.
  out.reserve(2 * kPiece);
  const auto list = [&](const GraphList& fn) {
    return [&](json::JsonWriter& w) { fn(w, out, file); };
  };
  write_document_text(g, ast_mode, out, list(nodes), list(edges));
  // The tail: whatever the callbacks left in the buffer, and the text that closes the document.
  file.write(out);
}

void write_graph_file(const std::string& path, const InfoGraph& g, std::optional<bool> ast_mode) {
  files::AtomicWriter file(path);
  write_graph_file(file, g, ast_mode);
  file.commit();
}

void write_graph_file(files::AtomicWriter& file, const InfoGraph& g, std::optional<bool> ast_mode) {
  const auto drain = [](std::string& out, files::AtomicWriter& into) {
    if (out.size() < kPiece) return;
    into.write(out);
    out.clear();
  };
  write_graph_file(
      file, g, ast_mode,
      [&](json::JsonWriter& w, std::string& out, files::AtomicWriter& into) {
        for (const auto& n : g.nodes) {
          write_node(w, n);
          drain(out, into);
        }
      },
      [&](json::JsonWriter& w, std::string& out, files::AtomicWriter& into) {
        for (const auto& e : g.edges) {
          write_edge(w, e);
          drain(out, into);
        }
      });
}

std::string rel_resolved_root(std::string_view path, std::string_view root_resolved) {
  const std::string p = paths::resolve(path);
  // relative() gives the plain relative path when p lies below the root and
  // the ".."-led form otherwise.
  return paths::relative(p, root_resolved);
}

std::string rel(std::string_view path, std::string_view root) { return rel_resolved_root(path, paths::resolve(root)); }

namespace {

std::size_t edge_hash(const EdgeRecord& e) {
  const std::hash<std::string_view> h;
  // The multipliers make position count; with a plain XOR, equal `from` and `to` would cancel out.
  return h(e.from) ^ (h(e.to) * 1000003u) ^ (h(e.rel) * 998244353u);
}

// Kept edges are compacted to the front; an open-addressing table of their
// positions (plus one, 0 marks a free slot) beside a slice of each hash finds
// an earlier equal edge without a node allocated per edge.
template <typename Pos>
void dedupe_in_place(std::vector<EdgeRecord>& edges) {
  struct Slot {
    Pos fingerprint;
    Pos kept;
  };
  // A power of two, so that the mask can replace a modulo, and at least one and a half times the
  // edge count: 100 edges need 150 and get 256. Free slots therefore remain, which is what ends a
  // probe.
  std::size_t capacity = 16;
  while (capacity < edges.size() + edges.size() / 2) capacity <<= 1;
  const std::size_t mask = capacity - 1;
  std::vector<Slot> table(capacity, Slot{0, 0});
  std::size_t w = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // The candidate moves to the end of the kept edges before the lookup. If it is a duplicate,
    // `w` stays put and the next edge overwrites it. The test avoids moving an edge onto itself.
    if (i != w) edges[w] = std::move(edges[i]);
    const std::size_t h = edge_hash(edges[w]);
    const Pos fingerprint = static_cast<Pos>(h >> 7);
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      Slot& slot = table[at];
      if (slot.kept == 0) {
        slot = Slot{fingerprint, static_cast<Pos>(w + 1)};
        ++w;
        break;
      }
      // The fingerprint only spares string comparisons; full equality decides. For A, B, A the
      // third edge matches position 0, and two edges remain.
      if (slot.fingerprint == fingerprint && edges[slot.kept - 1] == edges[w]) break;
    }
  }
  edges.resize(w);
}

}  // namespace

std::vector<EdgeRecord> dedupe_edges(std::vector<EdgeRecord> edges) {
  // Positions are stored plus one, so the count must stay below the 32-bit maximum for the smaller
  // slots to hold them.
  if (edges.size() < std::numeric_limits<std::uint32_t>::max())
    dedupe_in_place<std::uint32_t>(edges);
  else
    dedupe_in_place<std::size_t>(edges);
  return edges;
}

}  // namespace corvane::mapsmith
