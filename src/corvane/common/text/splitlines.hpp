// Line splitting at every Unicode line boundary, for the heuristics that read
// a text's first lines as a person would see them. Anything addressed by line
// number uses text::split_lines ("\n" only) instead.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "corvane/common/text/text.hpp"

namespace corvane::text {

// Whether `cp` ends a line in the sense of splitlines below.
bool is_line_boundary(char32_t cp);

// Hands `each` (a function of one std::string_view giving false to stop)
// every line of `s` that a line boundary ends, in order, and gives where the
// text after the last such line begins: `s.size()` when `s` ends at a
// boundary, else the start of its unfinished last line. The search begins
// at `from`, a character's start before which `s` holds no boundary: a
// reader of a growing text passes how much of the unfinished line it has
// searched already.
// A "\r" that ends `s` ends its line: the "\n" that may follow it in the
// rest of the text then ends an empty line.
template <class Each>
std::size_t each_ended_line(std::string_view s, Each&& each, std::size_t from = 0) {
  std::size_t line_start = 0;
  std::size_t i = from;
  while (i < s.size()) {
    const std::size_t at = i;
    // Printable ASCII, most of any text, is no boundary.
    if (const auto byte = static_cast<unsigned char>(s[i]); byte >= 0x20 && byte < 0x80) {
      ++i;
      continue;
    }
    const char32_t cp = next_cp(s, i);
    if (!is_line_boundary(cp)) continue;
    const std::string_view line = s.substr(line_start, at - line_start);
    if (cp == 0x0D && i < s.size() && s[i] == '\n') ++i;
    line_start = i;
    if (!each(line)) break;
  }
  return line_start;
}

// Splits at "\n", "\r", "\r\n", "\v", "\f", U+001C..U+001E, U+0085, U+2028 and
// U+2029, like Python's str.splitlines(): a final boundary does not start an
// empty last line and an empty text gives no lines. Stops after `max_lines`
// lines, so reading the head of a large text costs only the head.
std::vector<std::string_view> splitlines(std::string_view s,
                                         std::size_t max_lines = std::numeric_limits<std::size_t>::max());

}  // namespace corvane::text
