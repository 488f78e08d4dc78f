// Rust: public free functions and struct, enum and trait declarations that
// begin a line.
#include <array>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

namespace {
// Rust items are not brace-scanned: a symbol covers its first line and at
// most this many lines after it.
constexpr int64_t kRustBlockSpan = 50;

bool has_pub(const re::Match& m) { return m.matched("pub"); }
}  // namespace

std::vector<SymbolRecord> extract_symbols_rs(std::string_view content, std::string_view file_path) {
  static const re::Regex kType(R"re(^(?P<pub>pub\s+)?(?:struct|enum|trait)\s+([A-Za-z_]\w*))re", re::M);
  static const std::array<extract::Pass, 2> kPasses = {{
      {.pattern = decl::rs_pub_fn, .sym_type = "use_case"},
      {.pattern = kType, .sym_type = "model", .name_group = 2, .exported_of = has_pub},
  }};
  return extract::run_passes(content, file_path, {.text = content}, kPasses, {.span = kRustBlockSpan});
}

}  // namespace corvane::mapsmith
