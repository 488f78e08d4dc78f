// Ways into the graph scanner's extraction rules that only tests and benches
// take: a step run on a text alone (without a C-family declaration list
// shared with the file's other steps), the block ends and body hash over a
// list of lines, a name's keywords as a new list, and the relations of a path
// as the walk yields it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/md5.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/mapsmith/extraction/block_ends.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace corvane::mapsmith {

using Lines = std::vector<std::string_view>;

// First 8 hex digits of MD5 over lines[start..end] joined by "\n".
inline std::string body_hash(const Lines& lines, int64_t start, int64_t end) {
  md5::Hasher h;
  const int64_t last = std::min<int64_t>(end, static_cast<int64_t>(lines.size()) - 1);
  for (int64_t i = std::max<int64_t>(start, 0); i <= last; ++i) {
    if (i > std::max<int64_t>(start, 0)) h.update("\n");
    h.update(lines[static_cast<std::size_t>(i)]);
  }
  return h.hex8();
}

inline auto line_of_list(const Lines& lines) {
  return [&lines](int64_t i) { return lines[static_cast<std::size_t>(i)]; };
}

// Block end for brace languages: where the first brace block from `start` closes.
inline int64_t find_block_end_ts(const Lines& lines, int64_t start) {
  return block_end::braces(line_of_list(lines), static_cast<int64_t>(lines.size()), start);
}

// Block end for Python: the last non-blank line before the next definition at
// the same or a lower indentation.
inline int64_t find_block_end_py(const Lines& lines, int64_t start) {
  return block_end::indentation(line_of_list(lines), static_cast<int64_t>(lines.size()), start);
}

// Up to 10 keyword tokens of an identifier.
inline std::vector<std::string> name_keywords(std::string_view name) {
  std::vector<std::string> out;
  name_keywords_into(name, out);
  return out;
}

inline std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  decl::CFile c_file(content);
  return extract_keywords(content, ext, c_file);
}

inline std::string make_summary(std::string_view content, std::string_view path, std::string_view ext) {
  decl::CFile c_file(content);
  return make_summary(content, path, ext, c_file);
}

inline std::vector<SymbolRecord> extract_symbols_for_file(std::string_view content, std::string_view file_id,
                                                          std::string_view ext) {
  decl::CFile c_file(content);
  return extract_symbols_for_file(content, file_id, ext, c_file);
}

// `path` is the path as the walk yielded it; the edges start at its file id.
inline std::vector<EdgeRecord> parse_relations(std::string_view path, std::string_view text, std::string_view root) {
  std::vector<EdgeRecord> out;
  parse_relations_into(rel(path, root), paths::suffix(path), text, out);
  return out;
}

}  // namespace corvane::mapsmith
