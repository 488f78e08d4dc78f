// The records every part of the graph scanner exchanges: graph nodes, edges,
// symbol records, the graph document, and the two graph identifiers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/mapsmith/graph_format/node_schema.hpp"

namespace corvane::json {
class JsonWriter;
}
namespace corvane::files {
class AtomicWriter;
}

namespace corvane::mapsmith {

// One graph node. A file node carries content, summary and file_hash; a symbol
// node carries the symbol fields. Which set is written depends on `kind`.
struct Node {
#define MESHLORE_NODE_MEMBER(name, type, group) node_schema::type name = {};
  MESHLORE_NODE_FIELDS(MESHLORE_NODE_MEMBER)
#undef MESHLORE_NODE_MEMBER
};

// One edge: from a file id to a symbol id ("contains") or to the raw target
// text of a relation ("imports", "requires", "includes", "references").
struct EdgeRecord {
  std::string from;
  std::string to;
  std::string rel;
  bool operator==(const EdgeRecord&) const = default;
};

// A declared symbol as an extractor returns it: the fields of its symbol
// node that the file does not give.
struct SymbolRecord {
  std::string id;
#define MESHLORE_NODE_EACH_X(name, type) node_schema::type name = {};
  MESHLORE_NODE_SYMBOL_FIELDS
#undef MESHLORE_NODE_EACH_X
  std::vector<std::string> keywords;
};

// The graph document returned by a scan and written as info_graph.json. A
// graph kept in the graph database is described by a stub: `db_path` set,
// written with "backend" and "db_path" after "root", and no nodes or edges.
struct InfoGraph {
  std::string root;
  std::optional<std::string> db_path;
  int64_t node_count = 0;
  int64_t edge_count = 0;
  int64_t file_count = 0;
  int64_t symbol_count = 0;
  std::vector<Node> nodes;
  std::vector<EdgeRecord> edges;
};

// The node as an element of the graph document: 9 keys for kind "file", 13
// for anything else.
void write_node(json::JsonWriter& w, const Node& node);
void write_edge(json::JsonWriter& w, const EdgeRecord& edge);
// The graph document as indented JSON text (no final line feed). The
// syntax-tree scanner's graph carries `ast_mode` as its last key.
std::string graph_to_json(const InfoGraph& graph, std::optional<bool> ast_mode = std::nullopt);
// The same document written to `path` in place of the old one (see
// files::write_atomic), without holding all of it in memory.
void write_graph_file(const std::string& path, const InfoGraph& graph,
                      std::optional<bool> ast_mode = std::nullopt);
// The same into `file`, left for the caller to commit.
void write_graph_file(files::AtomicWriter& file, const InfoGraph& graph, std::optional<bool> ast_mode = std::nullopt);
// Writes the elements of one list of the graph document: through `w`, whose
// text collects in `out` (hand it to `file` now and then), or straight into
// `file` once `out` has been handed over, counted with w.spliced().
using GraphList = std::function<void(json::JsonWriter& w, std::string& out, files::AtomicWriter& file)>;
// The same document with its lists supplied apart; `graph` gives the rest.
void write_graph_file(const std::string& path, const InfoGraph& graph, std::optional<bool> ast_mode,
                      const GraphList& nodes, const GraphList& edges);
// The same into `file`, left for the caller to commit.
void write_graph_file(files::AtomicWriter& file, const InfoGraph& graph, std::optional<bool> ast_mode,
                      const GraphList& nodes, const GraphList& edges);

// File id of `path` relative to `root`: both resolved; "/"-separated; with ".."
// components when the resolved path lies outside the resolved root.
std::string rel(std::string_view path, std::string_view root);
// Same, with the root already resolved (the scan resolves it once).
std::string rel_resolved_root(std::string_view path, std::string_view root_resolved);

// First occurrence of each (from, to, rel), input order kept.
std::vector<EdgeRecord> dedupe_edges(std::vector<EdgeRecord> edges);

}  // namespace corvane::mapsmith
