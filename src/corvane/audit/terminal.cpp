/*
 * Wraps text in ANSI colour sequences and tells whether standard output is a terminal; `colored`
 * does not ask this itself, so callers pass the answer as `enabled`.
 */
#include "corvane/audit/terminal.hpp"

#include <unistd.h>

#include <utility>

namespace corvane::audit {

bool COLOR() {
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

std::string colored(std::string_view code, std::string_view text, bool enabled) {
  if (!enabled) return std::string(text);
  static constexpr std::pair<std::string_view, std::string_view> codes[] = {
      {"red", "\x1b[91m"},  {"yellow", "\x1b[93m"}, {"green", "\x1b[92m"},  {"cyan", "\x1b[96m"},
      {"bold", "\x1b[1m"},  {"dim", "\x1b[2m"},     {"orange", "\x1b[33m"}, {"reset", "\x1b[0m"},
  };
  std::string out;
  for (const auto& [name, seq] : codes)
    if (name == code) out = seq;
  out += text;
  // The reset also ends any colour opened around this text.
  out += "\x1b[0m";
  return out;
}

}  // namespace corvane::audit
