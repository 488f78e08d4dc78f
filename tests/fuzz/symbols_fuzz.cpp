// The regular-expression symbol extractors over any decoded text: no crash,
// no hang, and every symbol's rows inside the text.
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "fuzz_input.hpp"
#include "support/regex_extraction.hpp"

using namespace corvane;

namespace {
constexpr std::string_view kExts[] = {".ts", ".tsx", ".js", ".jsx", ".py", ".rs", ".java", ".cs",
                                      ".rb", ".php", ".c", ".h",   ".cpp", ".hpp", ".go", ".kt"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view ext = fuzz::take_ext(data, size, kExts);
  const std::string text = text::decode_file_bytes(fuzz::bytes(data, size));
  for (const auto& s : mapsmith::extract_symbols_for_file(text, "src/f" + std::string(ext), ext)) {
    fuzz::require(!s.name.empty(), "symbol without a name");
    fuzz::require_rows_within(s.line_start, s.line_end, text);
  }
  return 0;
}
