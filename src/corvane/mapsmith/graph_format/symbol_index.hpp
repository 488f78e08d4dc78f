// The symbol index (symbol_index.json): where each symbol lies, for jumping
// to a symbol without reading the graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"

// The fields of an index entry after its id, once: the keys of its JSON
// object in their order, and the columns the graph database's index is read
// from, in the same order after the id. Each is the symbol node's field of
// that name (path: the file id). Each row: X(name, type), the type as in
// the node fields.
#define MESHLORE_INDEX_FIELDS(X) \
  X(line_start, Int)             \
  X(line_end, Int)               \
  X(body_hash, Text)             \
  X(confidence, Text)            \
  X(path, Text)

namespace corvane::mapsmith {

// One entry of the index, viewed where its values lie.
struct SymbolEntry {
  std::string_view id;
#define MESHLORE_INDEX_MEMBER(name, type) node_schema::View<node_schema::type> name = {};
  MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_MEMBER)
#undef MESHLORE_INDEX_MEMBER
};

// The one writer of the index document: one line of JSON, an object of
// "id": {...} members. Every store's index goes through it, whatever keeps
// its entries until then. A large project's index runs to hundreds of
// megabytes, so into a file it goes in pieces.
class SymbolIndexWriter {
 public:
  // Into `file`, left for the caller to commit.
  explicit SymbolIndexWriter(files::AtomicWriter& file);
  // Into text kept whole (see text()).
  SymbolIndexWriter();
  SymbolIndexWriter(const SymbolIndexWriter&) = delete;
  SymbolIndexWriter& operator=(const SymbolIndexWriter&) = delete;

  void add(const SymbolEntry& e);
  // `count` members laid out elsewhere (by append_index_entry), copied into
  // the file by `copy`: the first without a separator before it, each later
  // one with it. Only into a file.
  void splice(std::size_t count, const std::function<void(files::AtomicWriter&)>& copy);
  // Closes the document; returns its number of members.
  std::size_t finish();
  // The document written into text.
  std::string& text() { return out_; }

 private:
  void drain();

  files::AtomicWriter* file_ = nullptr;
  std::string out_;
  std::size_t count_ = 0;
};

// One entry of the in-memory index.
struct SymbolIndexEntry {
#define MESHLORE_INDEX_MEMBER(name, type) node_schema::type name = {};
  MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_MEMBER)
#undef MESHLORE_INDEX_MEMBER
};

// The symbol index of a graph held in memory: symbol id to line range, body
// hash, confidence and file id, in the order ids first occur; a repeated id
// takes the later values and keeps its first place.
class SymbolIndex {
 public:
  void put(const std::string& id, SymbolIndexEntry e);
  // Every symbol node of a graph, in node order.
  void put_symbols(const std::vector<Node>& nodes);
  std::size_t size() const { return entries_.size(); }
  std::string to_json() const;
  // The index written into `file`; returns its number of entries.
  std::size_t write(files::AtomicWriter& file) const;

 private:
  void write_entries(SymbolIndexWriter& w) const;

  std::vector<std::pair<std::string, SymbolIndexEntry>> entries_;
  std::unordered_map<std::string, std::size_t> position_;
};

}  // namespace corvane::mapsmith
