#include "corvane/common/json/json_surrogates.hpp"

#include <cstdint>

namespace corvane::json {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `i`, or -1.
long escape_at(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hex_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether the text has any "\uD..." at all: most documents have none, and
// finding that out takes a memchr-speed scan instead of a walk through every
// string.
bool may_hold_surrogate(std::string_view s) {
  for (std::size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', i + 1))
    if (i + 2 < s.size() && s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D')) return true;
  return false;
}

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  if (!may_hold_surrogate(text)) return std::nullopt;
  std::string out;
  bool changed = false;
  std::size_t copied = 0;  // text before this offset is already in `out`
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const long u = escape_at(text, i);
    if (u < 0) {
      ++i;  // a two-character escape such as \" or \\ .
      continue;
    }
    if (is_high(u) && is_low(escape_at(text, i + 6))) {
      i += 11;  // a whole pair
      continue;
    }
    if (is_high(u) || is_low(u)) {
      out.append(text.substr(copied, i - copied));
      out += "\\ufffd";
      copied = i + 6;
      changed = true;
    }
    i += 5;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace corvane::json
