// Python: module-level functions (route handlers when a route decorator sits
// right above them) and classes.
#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

#include <string>
#include <unordered_set>

namespace corvane::mapsmith {

std::vector<SymbolRecord> extract_symbols_py(std::string_view content, std::string_view file_path) {
  // No white space may stand between the line start and the keyword, so an indented `def`, such as
  // a method or nested function, does not match.
  static const re::Regex kFunction(R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)\s*\()re", re::M);
  static const re::Regex kClass(R"re(^class\s+([A-Za-z_]\w*))re", re::M);

  SymbolCollector syms(content, file_path);
  // Makes a difference for classes only: the function pass drops underscore names before it asks,
  // so there the answer is true.
  const auto exported = [](std::string_view name) { return !name.starts_with("_"); };

  // Must be filled before the function pass, which picks the symbol type from it. The link is by
  // name alone: once `get_user` is in the set, a module-level `def get_user(` anywhere in the text
  // counts as "api_route".
  std::unordered_set<std::string> route_names;
  decl::for_each_match(decl::py_route, content, [&](const re::Match& m) {
    route_names.emplace(m.group(1));
    return true;
  });

  decl::for_each_match(kFunction, content, [&](const re::Match& m) {
    const std::string_view name = m.group(1);
    // Private helpers and tests are not part of a module's surface.
    if (name.starts_with("_") || name.starts_with("test_")) return true;
    const char* sym_type = route_names.count(std::string(name)) ? "api_route" : "use_case";
    syms.add_py({.symbol_type = sym_type, .name = name,
                 .line_start = syms.line_of(m.start()), .confidence = "high", .exported = exported(name)});
    return true;
  });

  // Unlike functions, underscore classes are not skipped: `_Cache` is added with `exported` false,
  // `Cache` with true.
  decl::for_each_match(kClass, content, [&](const re::Match& m) {
    const std::string_view name = m.group(1);
    syms.add_py({.symbol_type = "model", .name = name,
                 .line_start = syms.line_of(m.start()), .confidence = "high", .exported = exported(name)});
    return true;
  });
  return syms.take();
}

}  // namespace corvane::mapsmith
