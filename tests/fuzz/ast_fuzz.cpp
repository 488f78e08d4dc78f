// The syntax-tree extractors (symbols and imports) over any decoded text: one
// shared parse gives what the two dispatchers give apart, and a parse that
// runs out of its allowance is the only failure.
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith_ast/dispatch.hpp"
#include "corvane/mapsmith_ast/syntax.hpp"
#include "fuzz_input.hpp"
#include "support/ast_extraction.hpp"

using namespace corvane;

namespace {
constexpr std::string_view kExts[] = {".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".mjs", ".cjs"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Taking the extension moves data and size past the first byte, so it must come before the text
  // is read. A first byte of 10 gives 10 % 8 = 2, which is .js; empty input gives .ts with empty
  // text.
  const std::string_view ext = fuzz::take_ext(data, size, kExts);
  const std::string text = text::decode_file_bytes(fuzz::bytes(data, size));
  const std::string id = "src/f" + std::string(ext);
  mapsmith_ast::FileExtraction found;
  try {
    // The shared parse goes first, so a text that exhausts the allowance leaves through the catch
    // before the separate extractors run. Those sit outside the try: an exception from them would
    // end the run as a failure.
    found = mapsmith_ast::extract_file(text, id, ext, true);
  } catch (const mapsmith_ast::ParseBudgetExceeded&) {
    return 0;
  }
  const auto symbols = mapsmith_ast::extract_symbols(text, id, ext);
  const auto imports = mapsmith_ast::extract_imports(text, id, ext);
  // Both sizes must match before the loops, which use one index for the two lists and so compare
  // order as well.
  fuzz::require(symbols.size() == found.symbols.size(), "shared parse changed the symbols");
  fuzz::require(imports.size() == found.imports.size(), "shared parse changed the imports");
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const auto& s = found.symbols[i];
    fuzz::require(s.id == symbols[i].id && s.line_start == symbols[i].line_start &&
                      s.line_end == symbols[i].line_end && s.body_hash == symbols[i].body_hash,
                  "shared parse changed a symbol");
    fuzz::require(text::is_valid_utf8(s.name), "symbol name not UTF-8");
    // For the text "a\n" the rows 0 and 1 are accepted, and 2 is not.
    fuzz::require_rows_within(s.line_start, s.line_end, text);
  }
  for (std::size_t i = 0; i < imports.size(); ++i) {
    fuzz::require(found.imports[i].to == imports[i].to && found.imports[i].rel == imports[i].rel,
                  "shared parse changed an import");
    fuzz::require(text::is_valid_utf8(found.imports[i].to), "import target not UTF-8");
  }
  return 0;
}
