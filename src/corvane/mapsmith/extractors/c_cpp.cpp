// C and C++: the reflection macros of a game engine (UCLASS, USTRUCT,
// UINTERFACE, UENUM, UFUNCTION) first, so that a reflected declaration is
// recorded from its macro line, then plain types, namespaces and function
// definitions. Each symbol covers a fixed window of lines.
#include <array>

#include "corvane/common/text.hpp"
#include "corvane/mapsmith/extractors/common.hpp"
#include "corvane/mapsmith/symbols.hpp"

namespace corvane::mapsmith {

namespace {

// A symbol covers its first line and at most this many lines after it.
constexpr int64_t kCSpan = 50;

// Statements that look like a call followed by a block ("if (x) {").
bool is_statement_word(std::string_view name) {
  static constexpr std::array<std::string_view, 9> SKIP = {"if",     "for",   "while", "switch", "return",
                                                           "sizeof", "catch", "else",  "do"};
  for (const std::string_view w : SKIP)
    if (name == w) return true;
  return false;
}

std::string_view namespace_or_model(const re::Match& m) {
  return text::lstrip(m.group(0)).starts_with("namespace") ? "utility" : "model";
}

}  // namespace

std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path) {
  static const re::Regex kReflectedType(
      R"re(^(?:UCLASS|USTRUCT|UINTERFACE)\s*\([^)]*\)\s*\n\s*(?:class|struct)\s+(?:\w+_API\s+)?([A-Za-z_]\w*))re",
      re::M);
  static const re::Regex kReflectedEnum(
      R"re(^UENUM\s*\([^)]*\)\s*\n\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))re", re::M);
  static const re::Regex kReflectedFunction(
      R"re(^\s*UFUNCTION\s*\([^)]*\)\s*\n\s*(?:virtual\s+|static\s+|FORCEINLINE\s+)*[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\()re",
      re::M);
  static const re::Regex kTypeOrNamespace(
      R"re(^\s*(?:class|struct|union|namespace)\s+(?:\w+_API\s+)?([A-Za-z_]\w*)|^\s*enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))re",
      re::M);
  static const re::Regex kFunctionDefinition(R"re(^[\w:*&<>\s]+?\s+([A-Za-z_]\w*)\s*\([^;{]*\{)re", re::M);
  static const std::array<extract::Pass, 5> kPasses = {{
      {.pattern = kReflectedType, .sym_type = "model"},
      {.pattern = kReflectedEnum, .sym_type = "model"},
      {.pattern = kReflectedFunction, .sym_type = "use_case", .refuse = is_statement_word},
      {.pattern = kTypeOrNamespace, .sym_type = "model", .fallback_group = 2, .type_of = namespace_or_model},
      {.pattern = kFunctionDefinition, .sym_type = "use_case", .refuse = is_statement_word},
  }};

  return extract::run_passes(content, file_path, {.text = content}, kPasses, {.span = kCSpan});
}

}  // namespace corvane::mapsmith
