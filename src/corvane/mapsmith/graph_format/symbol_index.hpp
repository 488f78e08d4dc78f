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

namespace corvane::mapsmith {

// One entry of the index, viewed where its values lie.
struct SymbolEntry {
  std::string_view id;
  int64_t line_start = 0;
  int64_t line_end = 0;
  std::string_view body_hash;
  std::string_view confidence;
  std::string_view path;  // the file id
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
  int64_t line_start;
  int64_t line_end;
  std::string body_hash;
  std::string confidence;
  std::string path;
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
