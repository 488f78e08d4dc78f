// PHP: functions and methods, then classes, interfaces, traits and enums.
// Each symbol ends where its first brace block closes.
#include <array>

#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

std::vector<SymbolRecord> extract_symbols_php(std::string_view content, std::string_view file_path) {
  static const re::Regex kFunction(
      R"re((?:(?:public|private|protected)\s+|\s)(?:static\s+)?function\s+([A-Za-z_]\w*))re");
  static const re::Regex kType(R"re((?:class|interface|trait|enum)\s+([A-Za-z_]\w*))re");
  static const std::array<extract::Pass, 2> kPasses = {{
      {.pattern = kFunction, .sym_type = "use_case", .public_window = 20},
      {.pattern = kType, .sym_type = "model"},
  }};

  return extract::run_passes(content, file_path, {.text = content}, kPasses, {.span = 0});
}

}  // namespace corvane::mapsmith
