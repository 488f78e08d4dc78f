// C#: type declarations and methods that begin with an access modifier,
// wherever they stand in the text (comments and strings included).
#include <array>

#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

namespace {

// A symbol covers its first line and at most this many lines after it.
constexpr int64_t kCsSpan = 60;

// Control words that the method pattern can take for a name, as in
// "protected Foo while (x)".
bool is_control_word(std::string_view name) {
  return name == "if" || name == "for" || name == "while" || name == "return" || name == "new" || name == "class";
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_cs(std::string_view content, std::string_view file_path) {
  static const re::Regex kType(
      R"re((?:public|internal|private|protected)\s+(?:(?:static|abstract|sealed|partial|new|override|virtual|extern|)re"
      R"re(unsafe)\s+)*(?:class|interface|enum|struct|record)\s+([A-Za-z_]\w*))re");
  static const re::Regex kMethod(
      R"re((?:public|private|protected|internal)\s+(?:static\s+)?(?:async\s+)?(?:virtual\s+|override\s+)?)re"
      R"re((?!class\b|if\b|for\b|while\b|return\b|new\b)[\w<>\[\]?]+\s+([A-Za-z_]\w*)\s*\()re");
  static const std::array<extract::Pass, 2> kPasses = {{
      {.pattern = kType, .sym_type = "model", .public_window = 20},
      {.pattern = kMethod, .sym_type = "use_case", .public_window = 30, .refuse = is_control_word},
  }};

  return extract::run_passes(content, file_path, {.text = content}, kPasses, {.span = kCsSpan});
}

}  // namespace corvane::mapsmith
