// C and C++: the reflection macros of a game engine (UCLASS, USTRUCT,
// UINTERFACE, UENUM, UFUNCTION) first, so that a reflected declaration is
// recorded from its macro line, then plain types, namespaces and function
// definitions. Each symbol covers a fixed window of lines.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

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

// The keywords start with different letters: the first one picks the word.
constexpr std::array<std::string_view, 128> kTypeKeywordByFirstLetter = [] {
  std::array<std::string_view, 128> t{};
  for (std::string_view kw : {"class", "struct", "union", "namespace", "enum"})
    t[static_cast<unsigned char>(kw[0])] = kw;
  return t;
}();

// White space as the patterns' "\s" takes it among ASCII bytes: tab, line
// feed, vertical tab, form feed, carriage return and space (the extractor's
// tests hold the skipping to the pattern itself). A byte above 0x7F may begin
// a space or a letter: the pattern decides there.
constexpr bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Three facts about 64 bytes of text, one bit per byte.
struct ByteBits {
  uint64_t line_feed = 0;
  uint64_t space = 0;
  uint64_t may_begin_type = 0;  // a keyword's first letter, or a byte above 0x7F
};

ByteBits byte_bits(const char* s) {
  ByteBits b;
#ifdef __SSE2__
  const __m128i nl = _mm_set1_epi8('\n'), sp = _mm_set1_epi8(' ');
  const __m128i below_tab = _mm_set1_epi8('\t' - 1), above_cr = _mm_set1_epi8('\r' + 1);
  const __m128i c = _mm_set1_epi8('c'), st = _mm_set1_epi8('s'), u = _mm_set1_epi8('u'), n = _mm_set1_epi8('n'),
                e = _mm_set1_epi8('e');
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    const __m128i space =
        _mm_or_si128(_mm_cmpeq_epi8(x, sp), _mm_and_si128(_mm_cmpgt_epi8(x, below_tab), _mm_cmplt_epi8(x, above_cr)));
    __m128i first = _mm_or_si128(_mm_cmpeq_epi8(x, c), _mm_cmpeq_epi8(x, st));
    first = _mm_or_si128(first, _mm_or_si128(_mm_cmpeq_epi8(x, u), _mm_cmpeq_epi8(x, n)));
    first = _mm_or_si128(first, _mm_or_si128(_mm_cmpeq_epi8(x, e), _mm_cmplt_epi8(x, _mm_setzero_si128())));
    const auto shift = static_cast<unsigned>(16 * k);
    b.line_feed |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)))) << shift;
    b.space |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space))) << shift;
    b.may_begin_type |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(first))) << shift;
  }
#else
  for (unsigned k = 0; k < 64; ++k) {
    const auto x = static_cast<unsigned char>(s[k]);
    b.line_feed |= static_cast<uint64_t>(x == '\n') << k;
    b.space |= static_cast<uint64_t>(is_ascii_space(x)) << k;
    b.may_begin_type |= static_cast<uint64_t>(x >= 0x80 || !kTypeKeywordByFirstLetter[x].empty()) << k;
  }
#endif
  return b;
}

// Where a type or namespace declaration can begin: a line start whose first
// character that is not white space (the leading "\s*" may cross lines)
// begins one of the keywords, or lies beyond ASCII.
//
// The text is read 64 bytes at a time as bit masks. From each line start the
// white space runs on to the first other character: adding the line-start
// bits that fall on white space to the white-space bits carries each through
// its run, and the carry lands on that character (a run that leaves the
// stretch carries into the next one). Only such characters that may begin a
// keyword are looked at one by one; the line start proposed for one is the
// first at or after `pos` in the white space before it, as a walk from line
// start to line start would find.
std::size_t next_type_start(std::string_view text, std::size_t pos) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t n = text.size();
  if (pos >= n) return npos;
  // Is the character at `q` the start of a keyword (or beyond ASCII)?
  const auto begins_type = [&](std::size_t q) {
    const auto first = static_cast<unsigned char>(text[q]);
    return first >= 0x80 || text.substr(q).starts_with(kTypeKeywordByFirstLetter[first]);
  };
  // The first line start at or after `pos` in the white space before `q`.
  const auto line_start_before = [&](std::size_t q) {
    std::size_t r = q;
    while (r > pos && is_ascii_space(static_cast<unsigned char>(text[r - 1]))) --r;
    if (r == 0 || text[r - 1] == '\n') return r;
    return text.find('\n', r) + 1;
  };
  uint64_t run_carry = 0;                                  // a run from a line start goes on at bit 0
  uint64_t line_start_carry = pos == 0 || text[pos - 1] == '\n' ? 1 : 0;
  char padded[64];
  for (std::size_t base = pos; base < n; base += 64) {
    const char* chunk = text.data() + base;
    const std::size_t valid = std::min<std::size_t>(64, n - base);
    if (valid < 64) {
      // Past the end: bytes that are neither white space nor a keyword letter.
      std::fill(std::begin(padded), std::end(padded), '#');
      std::copy(chunk, chunk + valid, padded);
      chunk = padded;
    }
    const ByteBits b = byte_bits(chunk);
    const uint64_t in_text = valid == 64 ? ~uint64_t{0} : (uint64_t{1} << valid) - 1;
    const uint64_t line_starts = ((b.line_feed << 1) | line_start_carry) & in_text;
    line_start_carry = b.line_feed >> 63;
    uint64_t carried = 0;
    const bool over1 = __builtin_add_overflow(b.space, line_starts & b.space, &carried);
    const bool over2 = __builtin_add_overflow(carried, run_carry, &carried);
    run_carry = (over1 || over2) ? 1 : 0;
    const uint64_t firsts = ((carried | line_starts) & ~b.space) & in_text;
    for (uint64_t hits = firsts & b.may_begin_type; hits != 0; hits &= hits - 1) {
      const std::size_t q = base + static_cast<std::size_t>(__builtin_ctzll(hits));
      if (begins_type(q)) return line_start_before(q);
    }
  }
  return npos;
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
  // After the macro's ")": white space holding a line feed, then the
  // declaration. "\s*\n\s*" would say the same, but on a long run of blank
  // lines it tries every way of splitting the run around each line feed;
  // since the keyword after it is no space, only the whole run can precede
  // it, so the run is taken whole once a line feed is seen in it.
  static const re::Regex kReflectedType(
      R"re(^(?:UCLASS|USTRUCT|UINTERFACE)\s*\([^)]*\)(?=[^\S\n]*+\n)\s*+(?:class|struct)\s+(?:\w+_API\s+)?)re"
      R"re(([A-Za-z_]\w*))re",
      re::M);
  static const re::Regex kReflectedEnum(
      R"re(^UENUM\s*\([^)]*\)(?=[^\S\n]*+\n)\s*+enum\s+(?:class\s+)?(?:\w+_API\s+)?([A-Za-z_]\w*))re", re::M);
  static const re::Regex kReflectedFunction(
      R"re(^\s*UFUNCTION\s*\([^)]*\)\s*\n\s*(?:virtual\s+|static\s+|FORCEINLINE\s+)*[\w:*&<>\s]+?\s+)re"
      R"re(([A-Za-z_]\w*)\s*\()re",
      re::M);
  static const re::Regex kTypeOrNamespace(
      R"re(^\s*(?:class|struct|union|namespace)\s+(?:\w+_API\s+)?([A-Za-z_]\w*)|^\s*enum\s+(?:class\s+)?)re"
      R"re((?:\w+_API\s+)?([A-Za-z_]\w*))re",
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
  decl::CHeads heads(content);
  return extract_symbols_c_cpp(content, file_path, heads);
}

std::vector<SymbolRecord> extract_symbols_c_cpp(std::string_view content, std::string_view file_path,
                                                decl::CHeads& heads) {
  std::span<const extract::Pass> passes = extract::c_cpp_passes();
  if (!has_reflection_macro(content)) passes = passes.subspan(kReflectionPasses);
  return extract::run_passes(content, file_path, {.text = content}, passes, {.span = kCSpan}, &heads);
}

}  // namespace corvane::mapsmith
