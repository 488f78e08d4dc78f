// Rust: public free functions and struct, enum and trait declarations that
// begin a line.
#include <algorithm>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/symbols.hpp"

namespace corvane::mapsmith {

namespace {
// Rust items are not brace-scanned: a symbol covers its first line and at
// most this many lines after it.
constexpr int64_t kRustBlockSpan = 50;
}  // namespace

std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path) {
  static const re::Regex kPubFn(R"re(^pub(?:\s*\([^)]*\))?\s+(?:async\s+)?fn\s+([A-Za-z_]\w*))re", re::M);
  static const re::Regex kType(R"re(^(?P<pub>pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))re", re::M);

  SymbolCollector syms(content, file_path);
  const auto add = [&](std::string_view name, std::size_t at, std::string_view sym_type, bool exported) {
    const int64_t line_no = syms.line_of(at);
    const int64_t end = std::min(line_no + kRustBlockSpan, syms.line_count() - 1);
    syms.add(name, line_no, end, sym_type, "high", exported);
  };

  kPubFn.for_each(content, [&](const re::Match& m) {
    add(m.group(1), m.start(), "use_case", true);
    return true;
  });
  kType.for_each(content, [&](const re::Match& m) {
    add(m.group(2), m.start(), "model", m.matched("pub"));
    return true;
  });
  return syms.take();
}

}  // namespace corvane::mapsmith
