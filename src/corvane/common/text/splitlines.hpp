// Line splitting at every Unicode line boundary, for the heuristics that read
// a text's first lines as a person would see them. Anything addressed by line
// number uses text::split_lines ("\n" only) instead.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace corvane::text {

// Whether `cp` ends a line in the sense of splitlines below.
bool is_line_boundary(char32_t cp);

// Splits at "\n", "\r", "\r\n", "\v", "\f", U+001C..U+001E, U+0085, U+2028 and
// U+2029, like Python's str.splitlines(): a final boundary does not start an
// empty last line and an empty text gives no lines. Stops after `max_lines`
// lines, so reading the head of a large text costs only the head.
std::vector<std::string_view> splitlines(std::string_view s,
                                         std::size_t max_lines = std::numeric_limits<std::size_t>::max());

}  // namespace corvane::text
