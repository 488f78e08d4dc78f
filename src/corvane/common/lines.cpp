/*
 * One pass cuts the text into views of the caller's buffer, which must outlive them.
 */
#include "corvane/common/lines.hpp"

#include "corvane/common/text.hpp"

namespace corvane::text {

bool is_line_boundary(char32_t cp) {
  switch (cp) {
    case U'\n': case U'\r': case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

std::vector<std::string_view> split_at_line_boundaries(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    // Keeps the boundary's first byte, since i moves past it before the line is cut.
    const std::size_t at = i;
    const auto c = static_cast<unsigned char>(s[i]);
    // Every boundary below U+0080 is a single byte; only U+0085, U+2028 and
    // U+2029 need decoding.
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      ++i;
    } else {
      cp = next_cp(s, i);
    }
    if (!is_line_boundary(cp)) continue;
    lines.push_back(s.substr(start, at - start));
    // In "a\r\nb" the line "a" ends at 1 and the next starts at 3, with no empty line between.
    if (cp == U'\r' && i < s.size() && s[i] == '\n') ++i;
    start = i;
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

}  // namespace corvane::text
