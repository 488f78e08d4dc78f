/*
 * Keeps the index in memory as a vector of id and entry pairs, with a hash map from id to vector
 * slot beside it, and writes it out in vector order.
 */
#include "corvane/mapsmith/symbol_index.hpp"

#include "corvane/common/json.hpp"

namespace corvane::mapsmith {

void SymbolIndex::put(const std::string& id, SymbolIndexEntry e) {
  // The size is read before the push, so it is the new entry's slot. A repeated id gets its first
  // slot back: ids a, b, a leave two entries, a still at 0 with its last values.
  const auto [it, fresh] = position_.emplace(id, entries_.size());
  if (fresh) entries_.emplace_back(id, std::move(e));
  else entries_[it->second].second = std::move(e);
}

void SymbolIndex::put_symbols(const std::vector<Node>& nodes) {
  for (const auto& n : nodes)
    if (n.kind == "symbol") put(n.id, {n.line_start, n.line_end, n.body_hash, n.confidence, n.path});
}

void SymbolIndex::write_entry(json::JsonWriter& w, std::string_view id, const SymbolIndexEntry& e) {
  write_entry(w, id, e.line_start, e.line_end, e.body_hash, e.confidence, e.path);
}

void SymbolIndex::write_entry(json::JsonWriter& w, std::string_view id, int64_t line_start, int64_t line_end,
                              std::string_view body_hash, std::string_view confidence, std::string_view path) {
  w.key(id);
  w.begin_object();
  w.key("line_start");
  w.value(line_start);
  w.key("line_end");
  w.value(line_end);
  w.key("body_hash");
  w.value(body_hash);
  w.key("confidence");
  w.value(confidence);
  w.key("path");
  w.value(path);
  w.end_object();
}

std::string SymbolIndex::to_json() const {
  std::string out;
  json::JsonWriter w(out, 0);
  w.begin_object();
  for (const auto& [id, e] : entries_) write_entry(w, id, e);
  w.end_object();
  return out;
}

}  // namespace corvane::mapsmith
