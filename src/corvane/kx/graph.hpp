// The stored information graph as the retrieval engine holds it, and the one
// way every reader obtains it.
//
// A stored graph of a large project is hundreds of MB, mostly file text
// ("content") that ranking never reads. Loading maps the file and notes, per
// node and edge, only the fields that ranking reads, as views into the
// mapping; a node or edge becomes a JSON value only when it is handed out.
//
// The graph's lookups and values are in graph.cpp; reading the stored text
// into it in graph_loader, with the parts of a large file read ahead on other
// threads in graph_read_ahead; the text's reading rules and fault words in
// graph_text; the data folder's stored graph (load_graph and its kin) in
// stored_graph.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::kx {

using nlohmann::ordered_json;

// A text a graph field holds, read as a std::string_view but kept in twelve
// bytes: a million nodes hold six each.
class __attribute__((packed)) FieldView {
 public:
  FieldView() = default;
  // `s` is at most 4 GB long (Graph's loader sees to it).
  explicit FieldView(std::string_view s) : data_(s.data()), size_(static_cast<uint32_t>(s.size())) {}
  operator std::string_view() const { return {data_, size_}; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(FieldView a, std::string_view b) { return std::string_view(a) == b; }

 private:
  const char* data_ = nullptr;
  uint32_t size_ = 0;
};

// A field as ranking reads it: its text form ("" when absent) and its kind.
struct FieldText {
  FieldView text;
  bool present = false;
  bool is_string = false;
};

// The kind of a JSON value, as kind_name words it, or none; one byte, as a
// graph holds a million of them.
class KindName {
 public:
  KindName() = default;
  KindName(std::string_view name);  // one of kind_name's words
  bool empty() const { return code_ == 0; }
  operator std::string_view() const;
  friend bool operator==(KindName a, std::string_view b) { return std::string_view(a) == b; }

 private:
  uint8_t code_ = 0;
};

// What ranking reads of one node.
struct NodeFields {
  std::size_t keywords_begin = 0;  // into Graph::keyword_pool()
  FieldText id, kind, path, ext, summary, confidence;
  uint32_t keywords_count = 0;
  bool keywords_present = false;  // a non-null value
  bool is_mapping = true;
  bool path_escaped = false;  // "path" is a text with escapes, left out of `path`
  KindName kind_found;  // the JSON kind when the node is not a mapping
  // "summary" that is neither text nor null, or "keywords" that is neither a
  // list nor null or holds a non-text: the kind found, for the failure.
  KindName bad_summary, bad_keywords, bad_keyword;
};

struct EdgeFields {
  FieldText from, to, rel;
  KindName kind_found;
  bool is_mapping = true;
};

// What the reading of a large stored graph takes room for ahead of the
// document's reading: a part read on another thread, or a run of elements
// the document's reading takes over.
enum class ReadAheadRoom : uint8_t { Part, Run };

// How a stored graph is read. Every program reads with the defaults; tests
// read a small graph the way a large one is read, and with memory running
// short.
struct ReadOptions {
  // How many bytes of a stored graph one thread reads ahead at a time (at
  // least 64); a graph of less than two parts is read on one thread.
  std::size_t part_bytes = std::size_t{4} << 20;
  // Called before room is taken for what is read ahead: for a part on the
  // thread that reads it, for a run on the document's. It may throw
  // std::bad_alloc, as memory running short does there; the reading then goes
  // on as on one thread.
  std::function<void(ReadAheadRoom)> before_room;
};

class Graph {
 public:
  Graph();
  // Fields view into the graph's own storage: a graph moves but is not copied.
  Graph(Graph&&) = default;
  Graph& operator=(Graph&&) = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Parses a stored graph. Throws std::runtime_error for text that is not
  // JSON and for a top level that is not an object.
  static Graph parse(std::string text, const ReadOptions& options = {});
  // Parses the stored graph file at `path`, mapped rather than copied.
  static Graph parse_file(const std::string& path);

  // Throws when "nodes" or "edges" is present but not a list.
  void check_lists() const;
  const std::vector<NodeFields>& node_fields() const { return node_fields_; }
  const std::vector<EdgeFields>& edge_fields() const { return edge_fields_; }
  const std::vector<FieldView>& keyword_pool() const { return keyword_pool_; }

  std::size_t node_count() const { return node_fields_.size(); }
  std::size_t edge_count() const { return edge_fields_.size(); }
  // Node `i` exactly as stored, or without its "content".
  ordered_json node(std::size_t i, bool with_content = true) const;
  // Edge `i` exactly as stored.
  ordered_json edge(std::size_t i) const;

  // Throws what building every node without its "content" would throw (a
  // text with a lone surrogate escape, say), without keeping the nodes.
  void check_node_texts() const;
  // The whole graph as stored.
  ordered_json to_json() const;
  // The top-level "root": the project the graph was scanned from, when it is
  // a text.
  std::optional<std::string> root() const;

 private:
  struct Source;
  struct Part;
  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  // The texts a graph keeps, copied out of the stored file so that its pages
  // need not stay in memory. Blocks never move: views into them stay valid
  // when the store itself moves.
  class TextStore {
   public:
    std::string_view keep(std::string_view s);

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
  };
  static Graph parse_source(std::shared_ptr<const Source> source, const ReadOptions& options);
  void load(const Source& source, const ReadOptions& options);  // see graph_loader.cpp

  std::shared_ptr<const Source> source_;
  // The top level with "nodes" and "edges" standing as null when they are
  // lists (kept as spans below).
  ordered_json top_;
  std::string nodes_not_list_, edges_not_list_;  // kind found, when not a list
  std::vector<NodeFields> node_fields_;
  std::vector<EdgeFields> edge_fields_;
  std::vector<Span> node_spans_, edge_spans_;
  std::vector<FieldView> keyword_pool_;
  std::deque<TextStore> stores_;  // what the fields view; never moved once made
  bool surrogate_escapes_ = false;  // the text escapes a surrogate half somewhere

  friend class GraphLoader;
  friend class DocumentReader;
  friend class GraphPartsReadAhead;
};

// The stored graph of the data folder. When it is missing, the project at
// DEFAULT_ROOT is scanned and the graph stored first. A stored file that
// holds no readable graph (empty, cut short, not a graph) is a failure
// (std::runtime_error) in one line that names the file, says why and how to
// rebuild it.
Graph load_graph();

// The stored graph when it was scanned from the project at `root` (both
// compared with links resolved); nothing when no graph is stored, it is
// another project's, or the stored file holds no readable graph.
std::optional<Graph> load_graph_for_root(const std::string& root);

// Scans the project at `root` in full and stores its graph as the data
// folder's graph, in place of any other. A root that is missing or not a
// folder is refused (std::runtime_error "<root>: no such folder" or
// "<root>: not a folder") before anything is written.
Graph scan_and_store(const std::string& root);

// Name of a JSON value's kind as users know them: "mapping", "list", "text"...
std::string_view kind_name(const ordered_json& v);

}  // namespace corvane::kx
