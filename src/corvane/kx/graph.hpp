// The stored information graph as the retrieval engine holds it, and the one
// way every reader obtains it.
//
// A stored graph is mostly file text ("content" of file nodes), which ranking
// never reads. Loading keeps each node's "content" in the stored text and
// decodes it only when a node is handed out whole (the fallback rows of
// retrieval), so a large graph costs one read and a light parse.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::kx {

using nlohmann::ordered_json;

class Graph {
 public:
  Graph() : doc_(ordered_json::object()) {}
  // A graph held fully in memory (tests, graphs built by hand).
  explicit Graph(ordered_json doc) : doc_(std::move(doc)) {}

  // Parses a stored graph. Throws std::runtime_error for text that is not
  // JSON and for a top level that is not an object.
  static Graph parse(std::string text);
  // Parses the stored graph file at `path`, mapped rather than copied.
  static Graph parse_file(const std::string& path);

  // The top-level mapping. A node's "content" may be held back: its value is
  // then a discarded placeholder; use node_as_stored() to see it.
  const ordered_json& doc() const { return doc_; }

  // "nodes" and "edges", each an empty list when absent. Throws when the
  // value is not a list.
  const ordered_json& nodes() const;
  const ordered_json& edges() const;

  // Node `i` of "nodes" exactly as stored, "content" included.
  ordered_json node_as_stored(std::size_t i) const;
  // The whole graph as stored.
  ordered_json to_json() const;

 private:
  // The stored text: owned bytes or a read-only file mapping.
  struct Source;
  static Graph parse_source(std::shared_ptr<const Source> source);

  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  ordered_json doc_;
  std::shared_ptr<const Source> source_;
  // Per node index, where its held-back "content" string lies in `source_`.
  std::vector<Span> held_;

  friend class GraphLoader;
};

// The stored graph of the data folder. When it is missing, the project at
// DEFAULT_ROOT is scanned and the graph stored first.
Graph load_graph();

// Name of a JSON value's kind as users know them: "mapping", "list", "text"...
std::string kind_name(const ordered_json& v);

}  // namespace corvane::kx
