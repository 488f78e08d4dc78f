/*
 * Collects the lines that each_ended_line reports, as views into the caller's text, and ends the
 * scan through the callback's result once the limit is reached.
 */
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
  if (max_lines == 0) return out;
  const std::size_t rest = each_ended_line(s, [&](std::string_view line) {
    out.push_back(line);
    return out.size() < max_lines;
  });
  // An unfinished last line counts too: "a\nb" with a limit of 1 gives only "a".
  if (rest < s.size() && out.size() < max_lines) out.push_back(s.substr(rest));
  return out;
}

}  // namespace corvane::text
