/*
 * Turns the text of one file into import edges and symbol records. The extension selects a grammar
 * and a matching extractor; when both exist, the text is parsed once and visitors collect their
 * lists from that tree. Otherwise fixed import patterns and the graph scanner's extractors read
 * the raw text. Both routes fill the same result type.
 */
#include "corvane/mapsmith_ast/dispatch.hpp"

#include <array>
#include <string>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith_ast/imports.hpp"
#include "corvane/mapsmith_ast/symbols.hpp"
#include "corvane/mapsmith_ast/syntax.hpp"

namespace corvane::mapsmith_ast {

namespace {

struct RelationPattern {
  // Held by reference, so the patterns must outlive the table, which itself lasts until the
  // program ends.
  const re::Regex& pattern;
  std::string_view rel;
};

// Go import blocks and single imports, ES imports with a from clause,
// require calls, then Python's import and from-import lines.
const std::array<RelationPattern, 5>& relation_patterns() {
  static const std::array<RelationPattern, 5> patterns = {{
      {mapsmith::import_patterns::go_import, "imports"},
      {mapsmith::import_patterns::es_import_from, "imports"},
      {mapsmith::import_patterns::require_call, "requires"},
      {mapsmith::import_patterns::import_line, "imports"},
      {mapsmith::import_patterns::from_import_line, "imports"},
  }};
  return patterns;
}

}  // namespace

namespace {

// The imports and the symbols of a file from one walk of its tree: each
// visitor sees every node in the same order as it would alone.
template <class Imports, class Symbols>
FileExtraction extract_from_tree(const SyntaxTree& tree, std::string_view file_id, bool want_imports,
                                 bool want_symbols) {
  FileExtraction out;
  // A single wanted list needs only its own visitor; with neither wanted, the tree is not walked
  // and both lists stay empty.
  if (!want_symbols) {
    if (want_imports) out.imports = visit_with<Imports>(tree, file_id);
    return out;
  }
  if (!want_imports) {
    out.symbols = visit_with<Symbols>(tree, file_id);
    return out;
  }
  // The import visitor keeps views of the text and the file id, not copies, so both must stay
  // alive until its edges are taken.
  Imports imports(tree.source(), file_id);
  Symbols symbols(tree.source(), file_id);
  visit_preorder(tree.root(), [&](TSNode node, const TSNode* parent) {
    imports(node, parent);
    symbols(node, parent);
  });
  out.imports = imports.take();
  out.symbols = symbols.take();
  return out;
}

using TreeExtractor = FileExtraction (*)(const SyntaxTree&, std::string_view, bool, bool);

// The grammar and extractor that serve a file, or none when regular
// expressions do. Symbols and imports are dispatched by the same tests.
std::pair<const TSLanguage*, TreeExtractor> tree_route(std::string_view ext, const Languages& langs) {
  // One flag gates TypeScript, JavaScript and Python together, while Go depends on its own grammar
  // pointer. With `ast_available` false and `go` set, a Go file is still parsed and a Python file
  // goes to the patterns. A failed test breaks out to the null pair, which `extract` reads as "use
  // regular expressions".
  switch (mapsmith::grammar_of(ext)) {
    case mapsmith::Grammar::TypeScript:
    case mapsmith::Grammar::Tsx:
    case mapsmith::Grammar::JavaScript:
      if (langs.ast_available) return {ts_grammar_for(ext, langs), &extract_from_tree<TsImports, TsSymbols>};
      break;
    case mapsmith::Grammar::Python:
      if (langs.ast_available) return {langs.py, &extract_from_tree<PyImports, PySymbols>};
      break;
    case mapsmith::Grammar::Go:
      if (langs.go) return {langs.go, &extract_from_tree<GoImports, GoSymbols>};
      break;
    case mapsmith::Grammar::None:
      break;
  }
  return {nullptr, nullptr};
}

// Both extractors must be present before either is used: a provider lacking only the Python one
// gives a TypeScript file no symbols either. An empty provider is tested first, since calling an
// empty std::function throws.
std::vector<mapsmith::SymbolRecord> regex_symbols(std::string_view content, std::string_view file_id,
                                                  std::string_view ext, const GraphScannerProvider& graph_scanner) {
  const std::optional<GraphScanner> fallback = graph_scanner ? graph_scanner() : std::nullopt;
  if (!fallback || !fallback->extract_symbols_ts || !fallback->extract_symbols_py) return {};
  if (mapsmith::is_ts_family(ext)) return fallback->extract_symbols_ts(content, file_id);
  if (mapsmith::grammar_of(ext) == mapsmith::Grammar::Python) return fallback->extract_symbols_py(content, file_id);
  return {};
}

FileExtraction extract(std::string_view content, std::string_view file_id, std::string_view ext, bool want_imports,
                       bool want_symbols, const Languages& langs, const GraphScannerProvider& graph_scanner) {
  FileExtraction out;
  const auto [grammar, extractor] = tree_route(ext, langs);
  if (!extractor) {
    if (want_imports) out.imports = parse_relations_regex(file_id, content);
    if (want_symbols) out.symbols = regex_symbols(content, file_id, ext, graph_scanner);
    return out;
  }
  // The tree lives only for this call, so the extractor's result must own its strings; the import
  // edges do, being built from copies.
  const SyntaxTree tree(grammar, content, file_id);
  return extractor(tree, file_id, want_imports, want_symbols);
}

}  // namespace

FileExtraction extract_file(std::string_view content, std::string_view file_id, std::string_view ext,
                             bool with_symbols, const Languages& langs, const GraphScannerProvider& graph_scanner) {
  return extract(content, file_id, ext, true, with_symbols, langs, graph_scanner);
}

std::vector<mapsmith::EdgeRecord> parse_relations_regex(std::string_view file_id, std::string_view text) {
  std::vector<mapsmith::EdgeRecord> edges;
  // The outer loop runs over patterns, not lines, so edges are grouped by row: a match of the
  // third row at the top of the text still comes after a second-row match at its end.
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
