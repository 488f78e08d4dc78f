// C and C++: the reflection macros of a game engine (UCLASS, USTRUCT,
// UINTERFACE, UENUM, UFUNCTION) first, so that a reflected declaration is
// recorded from its macro line, then plain types, namespaces and function
// definitions. Each symbol covers a fixed window of lines.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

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

// Bytes as the patterns' own classes take them (Unicode rules). A byte above
// 0x7F is in no class: it is marked `kBeyondAscii`, and left to the pattern.
enum ByteClass : uint8_t { kRun = 1, kSpace = 2, kWord = 4, kBeyondAscii = 8 };  // kRun: [\w:*&<>\s]

const std::array<uint8_t, 256>& byte_classes() {
  static const std::array<uint8_t, 256> kClasses = [] {
    const re::Regex run(R"re([\w:*&<>\s])re"), space(R"re(\s)re"), word(R"re(\w)re");
    std::array<uint8_t, 256> c{};
    for (std::size_t b = 0; b < 256; ++b) {
      if (b >= 0x80) {
        c[b] = kBeyondAscii;
        continue;
      }
      const std::string ch(1, static_cast<char>(b));
      c[b] = static_cast<uint8_t>((run.fullmatch(ch) ? kRun : 0) | (space.fullmatch(ch) ? kSpace : 0) |
                                  (word.fullmatch(ch) ? kWord : 0));
    }
    return c;
  }();
  return kClasses;
}

bool is_name_start(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first line start at or after `pos` ("^" of a multi-line pattern: the
// text start or just after a line feed), or the text size when there is none.
std::size_t line_start_from(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size() || text[pos - 1] == '\n') return std::min(pos, text.size());
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl + 1;
}

// Where a function definition can begin. Every character of a match up to its
// "(" is one of [\w:*&<>\s] (white space includes the line feed), so that "("
// is the first other character after the line start, and the match ends at
// the first ";" or "{" after it, which must be a "{". So a match lies between
// a "{" and the last ";" or "{" before it, and only those stretches are read:
// a line start there is passed over when the first character after its run is
// not a "(", or when the word right before that "(" (past white space) does
// not begin with [A-Za-z_] or does not follow white space that is not the
// line's first character: the pattern's name is that word, behind its "\s+"
// and a non-empty lead. Where a byte above 0x7F decides, the pattern tries.
std::size_t next_definition_start(std::string_view text, std::size_t pos) {
  const std::array<uint8_t, 256>& cls = byte_classes();
  const auto at = [&](std::size_t i) { return cls[static_cast<unsigned char>(text[i])]; };
  for (std::size_t brace; (brace = text.find('{', pos)) != std::string_view::npos; pos = brace + 1) {
    std::size_t from = brace;
    while (from > pos && text[from - 1] != ';' && text[from - 1] != '{') --from;
    for (std::size_t p = line_start_from(text, from); p < brace; p = line_start_from(text, p)) {
      std::size_t r = p;
      while (at(r) & kRun) ++r;  // stops at the "{" at the latest
      if (at(r) & kBeyondAscii) return p;
      if (text[r] == '(') {
        std::size_t k = r;
        while (k > p && (at(k - 1) & kSpace)) --k;
        const std::size_t word_end = k;
        while (k > p && (at(k - 1) & kWord)) --k;
        if (k < word_end && k >= p + 2 && is_name_start(text[k]) && (at(k - 1) & kSpace)) return p;
      }
      p = r + 1;  // the line starts up to `r` all run into the same character
    }
  }
  return std::string_view::npos;
}

// Where a type or namespace declaration can begin: its keyword is the first
// character that is not white space after the line start (the leading "\s*"
// may cross lines), so every line start before a character that begins no
// keyword is passed over.
std::size_t next_type_start(std::string_view text, std::size_t pos) {
  static constexpr std::array<std::string_view, 5> kKeywords = {"class", "struct", "union", "namespace", "enum"};
  const std::array<uint8_t, 256>& cls = byte_classes();
  const auto at = [&](std::size_t i) { return cls[static_cast<unsigned char>(text[i])]; };
  const std::size_t n = text.size();
  while ((pos = line_start_from(text, pos)) < n) {
    std::size_t q = pos;
    while (q < n && (at(q) & kSpace)) ++q;
    if (q == n) return std::string_view::npos;
    if (at(q) & kBeyondAscii) return pos;
    const std::string_view rest = text.substr(q);
    for (const std::string_view keyword : kKeywords)
      if (rest.starts_with(keyword)) return pos;
    pos = q + 1;
  }
  return std::string_view::npos;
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
       .next_start = next_definition_start},
  }};
  return kPasses;
}

std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path) {
  std::span<const extract::Pass> passes = extract::c_cpp_passes();
  if (!has_reflection_macro(content)) passes = passes.subspan(kReflectionPasses);
  return extract::run_passes(content, file_path, {.text = content}, passes, {.span = kCSpan});
}

}  // namespace corvane::mapsmith
