// Symbol extraction: the helpers all language extractors share (record
// adding, block ends, classification, body hash) and the dispatch by extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/common/text/string_index.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace corvane::mapsmith {

namespace decl {
class CHeads;
struct CFile;
}

// (symbol_type, confidence) of a TypeScript/JavaScript function name.
std::pair<std::string, std::string> classify_ts(std::string_view name, bool exported);

// What an extractor found of one symbol: each symbol field of the node
// schema, viewed. A field added to the schema is a member here as well, and
// the collector copies every member into the record, so no field can keep a
// value from an earlier file's record. `body_hash` is left empty: the
// collector hashes the block itself.
struct FoundSymbol {
#define MESHLORE_NODE_EACH_X(name, type) node_schema::View<node_schema::type> name = {};
  MESHLORE_NODE_SYMBOL_FIELDS
#undef MESHLORE_NODE_EACH_X
};

// The per-call state of an extractor: where the lines of the text begin and
// end, the line index of a match, the names already recorded and the records
// in the order added. Lines are found once, as line-feed offsets; no copy of
// the text or of its lines is made.
class SymbolCollector {
 public:
  SymbolCollector(std::string_view content, std::string_view file_path);
  ~SymbolCollector();
  SymbolCollector(const SymbolCollector&) = delete;
  SymbolCollector& operator=(const SymbolCollector&) = delete;

  // The lines as `text::split_lines` gives them.
  int64_t line_count() const { return line_count_; }
  std::string_view line(int64_t i) const;
  // Number of "\n" before the byte offset: the 0-based line index of a match.
  int64_t line_of(std::size_t byte_offset) const;
  bool seen(std::string_view name) const;

  // The record-adding rule: an empty or already recorded name adds nothing;
  // otherwise the symbol is recorded with the block `line_start`..`line_end`.
  void add(const FoundSymbol& found);
  // Same, with `line_end` found by block_end::braces, or by indentation for
  // Python (only computed when the name is new).
  void add_brace(FoundSymbol found);
  void add_py(FoundSymbol found);

  // Hands over the records in the order added; the collector starts afresh.
  std::vector<SymbolRecord> take();

 private:
  // The name of record i: the recorded names are those of the records.
  struct NameAt {
    const std::vector<SymbolRecord>& records;
    std::string_view operator()(std::size_t i) const { return records[i].name; }
  };

  bool claim(std::string_view name);
  void append(const FoundSymbol& found);
  // The lines start..end joined by "\n", from this text, where they are one span.
  std::string_view body(int64_t start, int64_t end) const;

  std::string_view content_;
  std::string_view file_path_;
  std::vector<std::size_t> newlines_;
  int64_t line_count_ = 0;
  text::StringIndex seen_;
  // The records added are the first `count_`; any after them are spares.
  std::vector<SymbolRecord> symbols_;
  std::size_t count_ = 0;
  // The body of each record, hashed when the records are taken.
  std::vector<std::string_view> bodies_;
};

// Hands back a list of records once it has been read, so that the next
// collector of this thread fills their strings again instead of making new
// ones. What the list holds is not kept.
void recycle_symbols(std::vector<SymbolRecord>&& records);

std::vector<SymbolRecord> extract_symbols_ts(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_java(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path,
                                                decl::CHeads& heads);

// Hands the text to the extractor of `ext` (compared exactly); other
// extensions give no symbols. What a C-family `content` declares is shared
// with the file's other steps through `c_file`.
std::vector<SymbolRecord> extract_symbols_for_file(std::string_view content, std::string_view file_id,
                                                    std::string_view ext, decl::CFile& c_file);

}  // namespace corvane::mapsmith
