/*
 * Turns each scanned file into JSON text for three lists (nodes, edges, symbol index), spools that
 * text to disk, and at the end splices the lists into two output documents. lay_out touches only
 * its arguments, so it can run in parallel; add changes the shared spools and counts, so the order
 * of its calls is the order of the output. Both write methods take the counts as they stand, so
 * they belong after the last add.
 */
#include "corvane/mapsmith/graph_format/graph_stream.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/mapsmith/graph_format/graph_layout.hpp"
#include "corvane/mapsmith/graph_format/keyed_list.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::mapsmith {

namespace {

// A symbol id's group: its file part, before the first "::".
std::string_view id_group(std::string_view id) { return id.substr(0, id.find("::")); }

}  // namespace

void GraphStream::lay_out(const ScannedFile& file, LaidOut& out) {
  out.node_text.clear();
  out.edge_text.clear();
  out.index_text.clear();
  out.edge_pieces.clear();
  out.index_pieces.clear();
  const auto indexed = [&](std::size_t key_length, std::size_t start, std::string_view id) {
    // The group is a view into the file's own strings, not a copy, so `file` has to stay alive
    // until add has used the pieces.
    out.index_pieces.push_back({start, out.index_text.size() - start, key_length, id_group(id)});
  };
  const auto edge = [&](std::size_t start, std::string_view from) {
    const std::size_t length = out.edge_text.size() - start;
    // The key is the whole text, so two edges count as repeats only when source, target and
    // relation all match.
    out.edge_pieces.push_back({start, length, length, from});
  };

  const Node& n = file.file;
  append_list_node(out.node_text, n, false);
  if (n.kind == "symbol") {
    const std::size_t start = out.index_text.size();
    indexed(append_index_entry(out.index_text, n, true), start, n.id);
  }
  // Without symbols the previous file's text stays here unread, since both loops that use it are
  // then empty.
  if (!file.symbols.empty()) out.file_text.lay_out(file.id, file.ext);
  for (const SymbolRecord& s : file.symbols) {
    append_list_symbol(out.node_text, s, out.file_text, false);
    const std::size_t start = out.index_text.size();
    indexed(append_index_entry(out.index_text, s, out.file_text, true), start, s.id);
  }
  for (const EdgeRecord& e : file.relations) {
    const std::size_t start = out.edge_text.size();
    append_list_edge(out.edge_text, e.from, e.to, e.rel, true);
    edge(start, e.from);
  }
  for (const SymbolRecord& s : file.symbols) {
    const std::size_t start = out.edge_text.size();
    append_contains_edge(out.edge_text, s.id, out.file_text, true);
    edge(start, file.id);
  }
}

struct GraphStream::Impl {
  explicit Impl(const std::string& dir)
      : nodes(dir), edges(dir, edge_separator(), false), index(dir, entry_separator(), true) {}

  // Nodes have no key check: a repeated id is written and counted again, unlike in the two keyed
  // lists.
  files::Spool nodes;
  KeyedList edges;
  KeyedList index;
  int64_t node_count = 0;
  int64_t symbol_count = 0;
};

GraphStream::GraphStream(const std::string& dir) : impl_(std::make_unique<Impl>(dir)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
GraphStream::~GraphStream() = default;

void GraphStream::add(const ScannedFile& file, const LaidOut& laid) {
  Impl& m = *impl_;
  // The first node of the list goes without its separator.
  const std::size_t skip = m.node_count == 0 ? node_separator().size() : 0;
  m.nodes.append(std::string_view(laid.node_text).substr(skip));
  // A "file" node with 3 symbols adds 4 nodes and 3 symbols, which leaves 1 for file_count; a lone
  // "symbol" node adds 1 and 1, which leaves 0.
  const auto symbols = static_cast<int64_t>(file.symbols.size()) + (file.file.kind == "symbol" ? 1 : 0);
  m.node_count += 1 + static_cast<int64_t>(file.symbols.size());
  m.symbol_count += symbols;
  m.index.put_all(laid.index_text, laid.index_pieces);
  m.edges.put_all(laid.edge_text, laid.edge_pieces);
}

InfoGraph GraphStream::header(const std::string& root) const {
  InfoGraph g;
  g.root = root;
  g.node_count = impl_->node_count;
  g.edge_count = static_cast<int64_t>(impl_->edges.size());
  g.symbol_count = impl_->symbol_count;
  g.file_count = impl_->node_count - impl_->symbol_count;
  return g;
}

// Counts distinct ids, so it can be lower than the header's symbol_count.
std::size_t GraphStream::index_size() const { return impl_->index.size(); }

void GraphStream::write_graph_document(files::AtomicWriter& out_file, const std::string& root,
                                       std::optional<bool> ast_mode) {
  Impl& m = *impl_;
  const auto spliced = [](std::size_t count, const std::function<void(files::AtomicWriter&)>& copy) {
    return [count, copy](json::JsonWriter& w, std::string& out, files::AtomicWriter& file) {
      // The text buffered so far has to reach the file first, because the list is copied straight
      // to the file and would otherwise land ahead of it.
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

void GraphStream::write_symbol_index(files::AtomicWriter& file) {
  SymbolIndexWriter w(file);
  w.splice(impl_->index.size(), [&](files::AtomicWriter& into) { impl_->index.copy_to(into); });
  w.finish();
}

}  // namespace corvane::mapsmith
