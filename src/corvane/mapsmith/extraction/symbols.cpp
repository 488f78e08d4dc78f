#include "corvane/mapsmith/extraction/symbols.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "corvane/common/text/line_feeds.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/block_ends.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"

namespace corvane::mapsmith {

std::pair<std::string, std::string> classify_ts(std::string_view name, bool exported) {
  static const re::Regex kVerb(R"re(^(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS)$)re");
  if (kVerb.search(name)) return {"api_route", "high"};
  if (name.starts_with("use") && text::cp_length(name) >= 4) {
    std::size_t i = 3;
    if (text::is_upper(text::next_cp(name, i))) return {"hook", "high"};
  }
  if (exported) {
    std::size_t i = 0;
    const bool upper_first = !name.empty() && text::is_upper(text::next_cp(name, i));
    return {"use_case", upper_first ? "medium" : "high"};
  }
  return {"utility", "medium"};
}

namespace {

// Records whose strings the next collector of the thread fills again: the
// first ones are those of the list last handed back (see recycle_symbols),
// the rest are left from larger lists. Only as many records as a list holds
// move in or out of it, so a file with few symbols never pays for the
// spares a file with many left behind.
std::vector<SymbolRecord>& spare_records() {
  thread_local std::vector<SymbolRecord> spare;
  return spare;
}

// The line index and body list of the last collector of the thread, whose
// storage the next one takes over.
struct SpareLists {
  std::vector<std::size_t> newlines;
  std::vector<std::string_view> bodies;
};
SpareLists& spare_lists() {
  thread_local SpareLists spare;
  return spare;
}

// Gives `from`'s storage to `to` when it is the larger.
template <typename T>
void keep_larger(std::vector<T>& from, std::vector<T>& to) {
  if (from.capacity() > to.capacity()) from.swap(to);
}

}  // namespace

void recycle_symbols(std::vector<SymbolRecord>&& records) {
  std::vector<SymbolRecord>& spare = spare_records();
  const std::size_t common = std::min(records.size(), spare.size());
  std::move(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(common), spare.begin());
  std::move(records.begin() + static_cast<std::ptrdiff_t>(common), records.end(), std::back_inserter(spare));
  records.clear();
}

SymbolCollector::SymbolCollector(std::string_view content, std::string_view file_path)
    : content_(content), file_path_(file_path) {
  symbols_.swap(spare_records());
  SpareLists& spare = spare_lists();
  newlines_.swap(spare.newlines);
  bodies_.swap(spare.bodies);
  newlines_.clear();
  bodies_.clear();
  text::append_line_feeds(content, newlines_);
  // A last line without a line feed counts; the empty piece after a final one does not.
  line_count_ = static_cast<int64_t>(newlines_.size()) + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

SymbolCollector::~SymbolCollector() {
  SpareLists& spare = spare_lists();
  keep_larger(newlines_, spare.newlines);
  keep_larger(bodies_, spare.bodies);
  std::vector<SymbolRecord>& records = spare_records();
  if (symbols_.size() > records.size()) records.swap(symbols_);
}

std::string_view SymbolCollector::line(int64_t i) const {
  const auto k = static_cast<std::size_t>(i);
  const std::size_t begin = k == 0 ? 0 : newlines_[k - 1] + 1;
  const std::size_t end = k < newlines_.size() ? newlines_[k] : content_.size();
  return content_.substr(begin, end - begin);
}

int64_t SymbolCollector::line_of(std::size_t byte_offset) const {
  return std::lower_bound(newlines_.begin(), newlines_.end(), byte_offset) - newlines_.begin();
}

std::string_view SymbolCollector::body(int64_t start, int64_t end) const {
  const int64_t first = std::max<int64_t>(start, 0);
  const int64_t last = std::min<int64_t>(end, line_count_ - 1);
  if (first > last) return {};
  const std::size_t begin = line(first).data() - content_.data();
  const std::string_view last_line = line(last);
  return content_.substr(begin, last_line.data() + last_line.size() - content_.data() - begin);
}

std::vector<SymbolRecord> SymbolCollector::take() {
  // The records added move out; the spares stay for the next collector.
  std::vector<SymbolRecord> out(std::make_move_iterator(symbols_.begin()),
                                std::make_move_iterator(symbols_.begin() + static_cast<std::ptrdiff_t>(count_)));
  for (std::size_t i = 0; i < count_; ++i) out[i].body_hash = md5::hex8(bodies_[i]);
  bodies_.clear();
  seen_.clear();
  count_ = 0;
  return out;
}

bool SymbolCollector::claim(std::string_view name) {
  if (name.empty()) return false;
  return seen_.insert(name, count_, NameAt{symbols_});
}

bool SymbolCollector::seen(std::string_view name) const {
  return seen_.find(name, NameAt{symbols_}) != text::StringIndex::npos;
}

void SymbolCollector::append(const FoundSymbol& found) {
  // Records past the count are left from an earlier list: their strings
  // are assigned into, keeping their storage.
  if (count_ == symbols_.size()) symbols_.emplace_back();
  SymbolRecord& r = symbols_[count_++];
  r.id.reserve(file_path_.size() + 2 + found.name.size());
  r.id.assign(file_path_).append("::").append(found.name);
#define MESHLORE_NODE_EACH_X(name, type) node_schema::assign_view(r.name, found.name);
  MESHLORE_NODE_SYMBOL_FIELDS
#undef MESHLORE_NODE_EACH_X
  name_keywords_into(found.name, r.keywords);
  bodies_.push_back(body(found.line_start, found.line_end));
}

void SymbolCollector::add(const FoundSymbol& found) {
  if (claim(found.name)) append(found);
}

void SymbolCollector::add_brace(FoundSymbol found) {
  if (!claim(found.name)) return;
  found.line_end = block_end::braces([this](int64_t i) { return line(i); }, line_count_, found.line_start);
  append(found);
}

void SymbolCollector::add_py(FoundSymbol found) {
  if (!claim(found.name)) return;
  found.line_end = block_end::indentation([this](int64_t i) { return line(i); }, line_count_, found.line_start);
  append(found);
}

std::vector<SymbolRecord> extract_symbols_for_file(std::string_view content, std::string_view file_id,
                                                    std::string_view ext, decl::CFile& c_file) {
  const Language* language = find_language(ext);
  if (language && language->symbols) return language->symbols(content, file_id, c_file);
  return {};
}

}  // namespace corvane::mapsmith
