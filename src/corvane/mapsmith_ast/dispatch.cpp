#include "corvane/mapsmith_ast/dispatch.hpp"

#include <array>
#include <string>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith_ast/imports.hpp"
#include "corvane/mapsmith_ast/symbols.hpp"

namespace corvane::mapsmith_ast {

namespace {

bool is_ts_family(std::string_view ext) { return ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx"; }

struct RelationPattern {
  re::Regex pattern;
  std::string_view rel;
};

// Go import blocks and single imports, ES imports with a from clause,
// require calls, then Python's import and from-import lines.
const std::array<RelationPattern, 5>& relation_patterns() {
  static const std::array<RelationPattern, 5> patterns = {{
      {re::Regex(R"re(import\s+\(?\s*"([^"]+)")re"), "imports"},
      {re::Regex(R"re(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])re"), "imports"},
      {re::Regex(R"re(require\([\'"]([^\'"]+)[\'"]\))re"), "requires"},
      {re::Regex(R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", re::M), "imports"},
      {re::Regex(R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", re::M), "imports"},
  }};
  return patterns;
}

}  // namespace

std::vector<mapsmith::SymbolRecord> _extract_symbols(std::string_view content, std::string_view file_id,
                                                     std::string_view ext, const Languages& langs,
                                                     const GraphScannerProvider& graph_scanner) {
  if (langs.ast_available && is_ts_family(ext)) return extract_symbols_ts_ast(content, file_id, ext, langs);
  if (langs.ast_available && ext == ".py") return extract_symbols_py_ast(content, file_id, langs);
  if (langs.go && ext == ".go") return extract_symbols_go_ast(content, file_id, langs);

  const std::optional<GraphScanner> fallback = graph_scanner ? graph_scanner() : std::nullopt;
  if (!fallback || !fallback->extract_symbols_ts || !fallback->extract_symbols_py) return {};
  if (is_ts_family(ext)) return fallback->extract_symbols_ts(content, file_id);
  if (ext == ".py") return fallback->extract_symbols_py(content, file_id);
  return {};
}

std::vector<mapsmith::EdgeRecord> _extract_imports(std::string_view content, std::string_view file_id,
                                                   std::string_view ext, const Languages& langs) {
  if (langs.ast_available && is_ts_family(ext)) return extract_imports_ts_ast(content, file_id, ext, langs);
  if (langs.ast_available && ext == ".py") return extract_imports_py_ast(content, file_id, langs);
  if (langs.go && ext == ".go") return extract_imports_go_ast(content, file_id, langs);
  return _parse_relations_regex(file_id, content);
}

std::vector<mapsmith::EdgeRecord> _parse_relations_regex(std::string_view file_id, std::string_view text) {
  std::vector<mapsmith::EdgeRecord> edges;
  for (const RelationPattern& p : relation_patterns()) {
    const std::string_view rel = p.rel;
    p.pattern.for_each(text, [&](const re::Match& m) {
      edges.push_back({std::string(file_id), std::string(m.group(1)), std::string(rel)});
      return true;
    });
  }
  return edges;
}

}  // namespace corvane::mapsmith_ast
