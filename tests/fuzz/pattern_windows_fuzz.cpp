// The scanner's pattern passes read the text in windows within a work budget
// (re::Budget). With windows of a few bytes and an allowance that lasts, every
// per-file step must yield exactly what the plain search yields.
#include <sstream>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "fuzz_input.hpp"
#include "support/regex_extraction.hpp"

using namespace corvane;

namespace {

constexpr std::string_view kExts[] = {".ts", ".js", ".py", ".go", ".rs", ".java", ".kt", ".swift",
                                      ".cs", ".xaml", ".rb", ".php", ".c", ".cpp", ".h", ".md"};

// Flattens the symbols, keywords, summary and relations of one text into a single string, so one
// comparison covers values and order alike. A field left out here could differ between the two
// runs unnoticed.
std::string yield_of(const std::string& text, std::string_view ext) {
  std::ostringstream out;
  // The path lies under /proj because parse_relations is given that folder as its root below.
  const std::string path = "/proj/src/f" + std::string(ext);
  for (const auto& s : mapsmith::extract_symbols_for_file(text, path, ext))
    out << s.name << ' ' << s.symbol_type << ' ' << s.line_start << '-' << s.line_end << ' ' << s.exported << '\n';
  for (const auto& k : mapsmith::extract_keywords(text, ext)) out << k << '\n';
  out << mapsmith::make_summary(text, path, ext) << '\n';
  for (const auto& e : mapsmith::parse_relations(path, text, "/proj")) out << e.to << ' ' << e.rel << '\n';
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view ext = fuzz::take_ext(data, size, kExts);
  // The extension takes the first byte and the window the second, so swapping these calls changes
  // what a saved input means. Bytes 18 and 20 give .py (18 % 16 = 2) and a window of 5 (1 + 20 %
  // 16).
  const std::size_t window = fuzz::take_window(data, size);
  const std::string text = text::decode_file_bytes(fuzz::bytes(data, size));
  std::string plain, windowed;
  {
    const re::ScopedBudgetRules rules({.windowed = false});
    plain = yield_of(text, ext);
  }
  {
    // Each block's rules object is destroyed before the next block begins, so the two runs never
    // share settings.
    const re::ScopedBudgetRules rules({.window = window, .per_byte = 1u << 20, .base = 1u << 20});
    windowed = yield_of(text, ext);
  }
  fuzz::require(windowed == plain, "windowed pattern passes differ from the plain search");
  return 0;
}
