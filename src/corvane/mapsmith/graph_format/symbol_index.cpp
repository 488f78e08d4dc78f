/*
 * Builds the one-line JSON index, into a file or into a string. Entries gathered by id pass one at
 * a time through the writer, whose running count decides whether a separator comes first. The
 * opening brace is put down at construction and the closing one by finish, so finish has to be the
 * last call, made once.
 */
#include "corvane/mapsmith/graph_format/symbol_index.hpp"

#include <stdexcept>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/mapsmith/graph_format/graph_layout.hpp"

namespace corvane::mapsmith {

namespace {

// A file's index goes out in pieces of about this size.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

SymbolIndexWriter::SymbolIndexWriter(files::AtomicWriter& file) : file_(&file) {
  out_.reserve(kPiece + 4096);
  out_ += '{';
}

SymbolIndexWriter::SymbolIndexWriter() { out_ += '{'; }

void SymbolIndexWriter::drain() {
  // Runs after each added entry, so the buffer passes the piece size by at most one entry; without
  // a file the text stays whole.
  if (!file_ || out_.size() < kPiece) return;
  file_->write(out_);
  out_.clear();
}

void SymbolIndexWriter::add(const SymbolEntry& e) {
  append_index_entry(out_, e, count_ == 0);
  ++count_;
  drain();
}

void SymbolIndexWriter::splice(std::size_t count, const std::function<void(files::AtomicWriter&)>& copy) {
  if (!file_) throw std::logic_error("symbol index members spliced into text");
  if (count == 0) return;
  // The copied members bring no separator before their first, so one is needed only after earlier
  // members. The buffer must go out before the copy to keep the order.
  if (count_ != 0) out_ += entry_separator();
  file_->write(out_);
  out_.clear();
  copy(*file_);
  count_ += count;
}

std::size_t SymbolIndexWriter::finish() {
  out_ += '}';
  if (file_) {
    file_->write(out_);
    out_.clear();
  }
  return count_;
}

void SymbolIndex::put(const std::string& id, SymbolIndexEntry e) {
  // An id already present yields its old slot: putting a, b, a gives a with the later values, then
  // b.
  const auto [it, fresh] = position_.emplace(id, entries_.size());
  if (fresh) entries_.emplace_back(id, std::move(e));
  else entries_[it->second].second = std::move(e);
}

void SymbolIndex::put_symbols(const std::vector<Node>& nodes) {
  for (const auto& n : nodes) {
    if (n.kind != "symbol") continue;
    SymbolIndexEntry e;
#define MESHLORE_INDEX_EACH_X(name, type) e.name = n.name;
    MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
    put(n.id, std::move(e));
  }
}

void SymbolIndex::write_entries(SymbolIndexWriter& w) const {
  for (const auto& [id, e] : entries_) {
    SymbolEntry v{id};
#define MESHLORE_INDEX_EACH_X(name, type) v.name = node_schema::view_of(e.name);
    MESHLORE_INDEX_FIELDS(MESHLORE_INDEX_EACH_X)
#undef MESHLORE_INDEX_EACH_X
    w.add(v);
  }
}

std::string SymbolIndex::to_json() const {
  SymbolIndexWriter w;
  write_entries(w);
  w.finish();
  return std::move(w.text());
}

std::size_t SymbolIndex::write(files::AtomicWriter& file) const {
  SymbolIndexWriter w(file);
  write_entries(w);
  return w.finish();
}

}  // namespace corvane::mapsmith
