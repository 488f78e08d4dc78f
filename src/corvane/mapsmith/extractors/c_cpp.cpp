// C and C++: the reflection macros of a game engine (UCLASS, USTRUCT,
// UINTERFACE, UENUM, UFUNCTION) first, so that a reflected declaration is
// recorded from its macro line, then plain types, namespaces and function
// definitions. Each symbol covers a fixed window of lines.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "corvane/common/line_feeds.hpp"
#include "corvane/common/text.hpp"
#include "corvane/mapsmith/decl_patterns.hpp"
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

// White space as the patterns' "\s" takes it, among ASCII bytes. A byte
// above 0x7F may begin a space or a letter: the pattern decides there.
const std::array<bool, 128>& ascii_spaces() {
  static const std::array<bool, 128> kSpaces = [] {
    const re::Regex space(R"re(\s)re");
    std::array<bool, 128> c{};
    for (std::size_t b = 0; b < 128; ++b) c[b] = static_cast<bool>(space.fullmatch(std::string(1, static_cast<char>(b))));
    return c;
  }();
  return kSpaces;
}

// Where a type or namespace declaration can begin: its keyword is the first
// character that is not white space after the line start (the leading "\s*"
// may cross lines), so every line start before a character that begins no
// keyword is passed over, and so are the later line starts inside the same
// run of white space.
std::size_t next_type_start(std::string_view text, std::size_t pos) {
  // The keywords start with different letters: the first one picks the word.
  static constexpr std::array<std::string_view, 128> kByFirstLetter = [] {
    std::array<std::string_view, 128> t{};
    for (std::string_view kw : {"class", "struct", "union", "namespace", "enum"})
      t[static_cast<unsigned char>(kw[0])] = kw;
    return t;
  }();
  const std::array<bool, 128>& space = ascii_spaces();
  const std::size_t n = text.size();
  std::size_t found = std::string_view::npos;
  std::size_t judged_to = 0;  // line starts before this one lie in a run already judged
  // True when the search is over: a start is found, or only white space is left.
  const auto decided_at = [&](std::size_t p) {
    if (p < judged_to) return false;
    std::size_t q = p;
    while (q < n && static_cast<unsigned char>(text[q]) < 0x80 && space[static_cast<unsigned char>(text[q])]) ++q;
    if (q == n) return true;
    const auto first = static_cast<unsigned char>(text[q]);
    if (first >= 0x80 || (!kByFirstLetter[first].empty() && text.substr(q).starts_with(kByFirstLetter[first]))) {
      found = p;
      return true;
    }
    judged_to = q + 1;
    return false;
  };
  if (pos < n && (pos == 0 || text[pos - 1] == '\n') && decided_at(pos)) return found;
  text::each_line_feed(text, pos, [&](std::size_t i) { return i + 1 >= n || !decided_at(i + 1); });
  return found;
}

// Whether the text names a reflection macro. Every match of the three
// reflection passes holds one of these names, so without them those passes
// find nothing. One walk over the "U"s serves all five names.
bool has_reflection_macro(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kMacroTails = {"CLASS", "STRUCT", "INTERFACE", "ENUM", "FUNCTION"};
  for (std::size_t u = text.find('U'); u != std::string_view::npos; u = text.find('U', u + 1)) {
    const std::string_view rest = text.substr(u + 1);
    for (const std::string_view tail : kMacroTails)
      if (rest.starts_with(tail)) return true;
  }
  return false;
}

// The reflection passes come first in the pass list.
constexpr std::size_t kReflectionPasses = 3;

}  // namespace

std::span<const extract::Pass> extract::c_cpp_passes() {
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
  // A function definition: the pattern the file summary names functions by.
  const re::Regex& kFunctionDefinition = decl::c_func_names;
  static const std::array<extract::Pass, 5> kPasses = {{
      {.pattern = kReflectedType, .sym_type = "model"},
      {.pattern = kReflectedEnum, .sym_type = "model"},
      {.pattern = kReflectedFunction, .sym_type = "use_case", .refuse = is_statement_word},
      {.pattern = kTypeOrNamespace,
       .sym_type = "model",
       .fallback_group = 2,
       .type_of = namespace_or_model,
       .next_start = next_type_start},
      {.pattern = kFunctionDefinition,
       .sym_type = "use_case",
       .refuse = is_statement_word,
       .c_heads = true},
  }};
  return kPasses;
}

std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path) {
  std::span<const extract::Pass> passes = extract::c_cpp_passes();
  if (!has_reflection_macro(content)) passes = passes.subspan(kReflectionPasses);
  return extract::run_passes(content, file_path, {.text = content}, passes, {.span = kCSpan});
}

}  // namespace corvane::mapsmith
