// The symbol index (symbol_index.json): where each symbol lies, for jumping
// to a symbol without reading the graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvane/mapsmith/records.hpp"

namespace corvane::mapsmith {

// One entry of symbol_index.json.
struct SymbolIndexEntry {
  int64_t line_start;
  int64_t line_end;
  std::string body_hash;
  std::string confidence;
  std::string path;
};

// The symbol index: symbol id to line range, body hash, confidence and file
// id, in the order ids first occur; a repeated id takes the later values and
// keeps its first place. Written as one line of JSON.
class SymbolIndex {
 public:
  void put(const std::string& id, SymbolIndexEntry e);
  // Every symbol node of a graph, in node order.
  void put_symbols(const std::vector<Node>& nodes);
  std::size_t size() const { return entries_.size(); }
  std::string to_json() const;
  // One "id": {...} member of the written index.
  static void write_entry(json::JsonWriter& w, std::string_view id, const SymbolIndexEntry& e);
  static void write_entry(json::JsonWriter& w, std::string_view id, int64_t line_start, int64_t line_end,
                          std::string_view body_hash, std::string_view confidence, std::string_view path);

 private:
  std::vector<std::pair<std::string, SymbolIndexEntry>> entries_;
  std::unordered_map<std::string, std::size_t> position_;
};

}  // namespace corvane::mapsmith
