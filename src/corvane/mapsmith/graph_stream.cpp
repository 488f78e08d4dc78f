/*
 * Turns each scanned file into JSON text for its nodes, edges and index entries, and keeps that
 * text in scratch storage until the documents are written. Adding a file runs in two rounds, nodes
 * with index entries first and edges second, because both rounds share one list of pieces. Writing
 * then sends out the header with the final counts and copies the stored text in behind it, without
 * building the records again.
 */
#include "corvane/mapsmith/graph_stream.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "corvane/common/files.hpp"
#include "corvane/common/json.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/mapsmith/graph_layout.hpp"
#include "corvane/mapsmith/keyed_list.hpp"
#include "corvane/mapsmith/symbol_index.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::mapsmith {

namespace {

// A symbol id's group: its file part, before the first "::".
std::string_view id_group(std::string_view id) { return id.substr(0, id.find("::")); }

}  // namespace

struct GraphStream::Impl {
  explicit Impl(const std::string& dir)
      : nodes(dir), edges(dir, edge_separator(), false), index(dir, entry_separator(), true) {}

  files::Spool nodes;
  KeyedList edges;
  KeyedList index;
  std::string edge_text, index_text;
  int64_t node_count = 0;
  int64_t symbol_count = 0;
  // Pieces hold offsets, not pointers, since the text they describe may move as it grows. Their
  // groups view the scanned file's strings, which must live until the pieces are put away.
  std::vector<KeyedList::Piece> pieces;
  FileSymbolText file_text;  // of the file whose symbols are being added

  // Nodes are made straight in the spool's buffer, with their separators.
  // Edges and index entries are made without one, each the first of its
  // list: which of them stay, and so where separators go, is known only when
  // they are copied out.
  std::string& begin_nodes() {
    index_text.clear();
    pieces.clear();
    return nodes.tail();
  }
  void put_node(std::string& node_text, const Node& n) {
    // The count runs over the whole scan, so only the very first node goes without a separator.
    append_list_node(node_text, n, node_count == 0);
    ++node_count;
    if (n.kind != "symbol") return;
    ++symbol_count;
    const std::size_t start = index_text.size();
    const std::size_t key_length =
        append_index_entry(index_text, {n.id, n.line_start, n.line_end, n.body_hash, n.confidence, n.path}, true);
    // The group of "src/a.cpp::run" is "src/a.cpp"; an id without "::" is its own group.
    pieces.push_back({start, index_text.size() - start, key_length, id_group(n.id)});
  }
  // Needs file_text laid out for this symbol's own file, as the path and extension come from
  // there.
  void put_symbol(std::string& node_text, const SymbolRecord& s) {
    append_list_symbol(node_text, s, file_text, node_count == 0);
    ++node_count;
    ++symbol_count;
    const std::size_t start = index_text.size();
    const std::size_t key_length = append_index_entry(index_text, s, file_text, true);
    pieces.push_back({start, index_text.size() - start, key_length, id_group(s.id)});
  }
  void end_nodes() {
    nodes.tail_done();
    // The index entries must be handed over before the pieces are cleared for the edges.
    index.put_all(index_text, pieces);
    edge_text.clear();
    pieces.clear();
  }
  void put_edge(std::string_view from, std::string_view to, std::string_view rel) {
    const std::size_t start = edge_text.size();
    append_list_edge(edge_text, from, to, rel, true);
    // The key is the edge's whole text, so two edges are the same only when from, to and rel all
    // match. Making each as a first element keeps separators out of that comparison.
    pieces.push_back({start, edge_text.size() - start, edge_text.size() - start, from});
  }
  void put_contains_edge(std::string_view file_id, std::string_view symbol_id) {
    const std::size_t start = edge_text.size();
    append_contains_edge(edge_text, symbol_id, file_text, true);
    pieces.push_back({start, edge_text.size() - start, edge_text.size() - start, file_id});
  }
  void end_edges() { edges.put_all(edge_text, pieces); }
};

GraphStream::GraphStream(const std::string& dir) : impl_(std::make_unique<Impl>(dir)) {}
GraphStream::~GraphStream() = default;

void GraphStream::add(const ScannedFile& file) {
  Impl& m = *impl_;
  std::string& node_text = m.begin_nodes();
  m.put_node(node_text, file.file);
  // Without symbols the text of an earlier file may remain here, but both loops that use it then
  // have nothing to do.
  if (!file.symbols.empty()) m.file_text.lay_out(file.id, file.ext);
  for (const auto& s : file.symbols) m.put_symbol(node_text, s);
  m.end_nodes();
  for (const auto& e : file.relations) m.put_edge(e.from, e.to, e.rel);
  for (const auto& s : file.symbols) m.put_contains_edge(file.id, s.id);
  m.end_edges();
}

InfoGraph GraphStream::header(const std::string& root) const {
  InfoGraph g;
  g.root = root;
  g.node_count = impl_->node_count;
  g.edge_count = static_cast<int64_t>(impl_->edges.size());
  g.symbol_count = impl_->symbol_count;
  // Every node that is not a symbol counts as a file: 12 nodes with 9 symbols give 3 files. A
  // repeated symbol id counts again here, though the index holds it once.
  g.file_count = impl_->node_count - impl_->symbol_count;
  return g;
}

std::size_t GraphStream::index_size() const { return impl_->index.size(); }

void GraphStream::write_graph(const std::string& path, const std::string& root, std::optional<bool> ast_mode) {
  files::AtomicWriter file(path);
  write_graph(file, root, ast_mode);
  file.commit();
}

void GraphStream::write_graph(files::AtomicWriter& out_file, const std::string& root, std::optional<bool> ast_mode) {
  Impl& m = *impl_;
  const auto spliced = [](std::size_t count, const std::function<void(files::AtomicWriter&)>& copy) {
    // Both are captured by value because the returned function outlives this call. The pending
    // text has to reach the file before the copied list, and the JSON writer is then told how many
    // elements went past it.
    return [count, copy](json::JsonWriter& w, std::string& out, files::AtomicWriter& file) {
      file.write(out);
      out.clear();
      copy(file);
      w.spliced(count);
    };
  };
  write_graph_file(out_file, header(root), ast_mode,
                   spliced(static_cast<std::size_t>(m.node_count),
                           [&](files::AtomicWriter& file) { m.nodes.copy_to(file, 0, m.nodes.size()); }),
                   spliced(m.edges.size(), [&](files::AtomicWriter& file) { m.edges.copy_to(file); }));
}

void GraphStream::write_symbol_index(const std::string& path) {
  files::AtomicWriter file(path);
  write_symbol_index(file);
  file.commit();
}

void GraphStream::write_symbol_index(files::AtomicWriter& file) {
  SymbolIndexWriter w(file);
  // The whole index goes in as one run of members; with none, the splice writes nothing and the
  // document is "{}".
  w.splice(impl_->index.size(), [&](files::AtomicWriter& into) { impl_->index.copy_to(into); });
  w.finish();
}

}  // namespace corvane::mapsmith
