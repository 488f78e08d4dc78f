// The syntax-tree extractors (symbols and imports) over any decoded text.
#include "corvane/common/text.hpp"
#include "corvane/mapsmith_ast/dispatch.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

namespace {
constexpr std::string_view kExts[] = {".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".mjs", ".cjs"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view ext = fuzz::take_ext(data, size, kExts);
  const std::string text = text::decode_file_bytes(fuzz::bytes(data, size));
  const std::string id = "src/f" + std::string(ext);
  for (const auto& s : mapsmith_ast::_extract_symbols(text, id, ext)) {
    fuzz::require(text::is_valid_utf8(s.name), "symbol name not UTF-8");
    fuzz::require_rows_within(s.line_start, s.line_end, text);
  }
  for (const auto& e : mapsmith_ast::_extract_imports(text, id, ext))
    fuzz::require(text::is_valid_utf8(e.to), "import target not UTF-8");
  return 0;
}
