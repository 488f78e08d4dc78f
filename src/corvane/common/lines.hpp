// Splitting text at every line boundary that Unicode text readers know, not
// only "\n". Logs and hand-written index files written on other systems may
// end their lines with "\r", "\r\n" or a separator character; a reader that
// takes every one of them as a break sees the same lines whatever wrote them.
#pragma once

#include <string_view>
#include <vector>

namespace corvane::text {

// Whether `cp` ends a line: "\n", "\r", vertical tab, form feed, U+001C to
// U+001E, U+0085, U+2028 and U+2029.
bool is_line_boundary(char32_t cp);

// Splits valid UTF-8 at every line boundary ("\r\n" counts as one). The
// boundaries are not part of the lines; a final boundary does not add an
// empty line, and an empty text gives no lines.
std::vector<std::string_view> split_at_line_boundaries(std::string_view s);

}  // namespace corvane::text
