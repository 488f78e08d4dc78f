#include "corvane/common/text/splitlines.hpp"

#include "corvane/common/text/text.hpp"

namespace corvane::text {

bool is_line_boundary(char32_t cp) {
  switch (cp) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

std::vector<std::string_view> splitlines(std::string_view s, std::size_t max_lines) {
  std::vector<std::string_view> out;
  std::size_t line_start = 0;
  std::size_t i = 0;
  while (i < s.size() && out.size() < max_lines) {
    const std::size_t at = i;
    const char32_t cp = next_cp(s, i);
    if (!is_line_boundary(cp)) continue;
    out.push_back(s.substr(line_start, at - line_start));
    if (cp == 0x0D && i < s.size() && s[i] == '\n') ++i;
    line_start = i;
  }
  if (line_start < s.size() && out.size() < max_lines) out.push_back(s.substr(line_start));
  return out;
}

}  // namespace corvane::text
