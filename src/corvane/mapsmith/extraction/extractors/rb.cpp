// Ruby: methods, then classes and modules. Each symbol covers a fixed window
// of lines; Ruby blocks are not matched to their "end".
#include <array>

#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

namespace {

// A symbol covers its first line and at most this many lines after it.
constexpr int64_t kRubySpan = 40;

// A leading "_" marks a name as private by convention; such names are left
// out and do not shadow a later public one.
bool is_private_name(std::string_view name) { return name.starts_with('_'); }

}  // namespace

std::vector<SymbolRecord> extract_symbols_rb(std::string_view content, std::string_view file_path) {
  static const re::Regex kMethod(R"re(^\s*def\s+([A-Za-z_]\w*))re", re::M);
  static const re::Regex kType(R"re(^\s*(?:class|module)\s+([A-Za-z_]\w*))re", re::M);
  static const std::array<extract::Pass, 2> kPasses = {{
      {.pattern = kMethod, .sym_type = "use_case", .refuse = is_private_name},
      {.pattern = kType, .sym_type = "model", .refuse = is_private_name},
  }};

  return extract::run_passes(content, file_path, {.text = content}, kPasses, {.span = kRubySpan});
}

}  // namespace corvane::mapsmith
