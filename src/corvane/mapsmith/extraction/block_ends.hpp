// Where a symbol's block ends, over any line source: `line_at(i)` gives line
// i of the `n` lines of a text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::mapsmith::block_end {

// Brace languages: where the first brace block from `start` closes.
template <typename LineAt>
int64_t braces(const LineAt& line_at, int64_t n, int64_t start) {
  int64_t depth = 0;
  bool found_open = false;
  const int64_t limit = std::min<int64_t>(start + 400, n);
  for (int64_t i = std::max<int64_t>(start, 0); i < limit; ++i) {
    const std::string_view line = line_at(i);
    const auto opens = static_cast<int64_t>(std::count(line.begin(), line.end(), '{') - text::count(line, "\\{"));
    const auto closes = static_cast<int64_t>(std::count(line.begin(), line.end(), '}') - text::count(line, "\\}"));
    depth += opens - closes;
    if (opens > 0) found_open = true;
    if (found_open && depth <= 0) return i;
  }
  return std::min<int64_t>(start + 100, n - 1);
}

// Python: the last non-blank line before the next definition at the same or
// a lower indentation.
template <typename LineAt>
int64_t indentation(const LineAt& line_at, int64_t n, int64_t start) {
  static const re::Regex kDefLine(R"re(\s*(?:async\s+)?def\s+|class\s+|@)re");
  if (start + 1 >= n) return start;
  const std::size_t base_indent = text::leading_space_count(line_at(start));
  int64_t last_content = start;
  for (int64_t i = start + 1; i < n; ++i) {
    const std::string_view line = line_at(i);
    if (text::strip(line).empty()) continue;
    if (text::leading_space_count(line) <= base_indent && kDefLine.match(line)) return last_content;
    last_content = i;
  }
  return last_content;
}

}  // namespace corvane::mapsmith::block_end
