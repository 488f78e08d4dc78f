// Ways into the syntax-tree scanner's extractors that only tests and benches
// take: one language's symbols or imports of a text or of a parsed tree, one
// file's symbols or imports alone, and the export test of a node.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <utility>
#include <vector>

#include "corvane/mapsmith_ast/dispatch.hpp"
#include "corvane/mapsmith_ast/imports.hpp"
#include "corvane/mapsmith_ast/setup.hpp"
#include "corvane/mapsmith_ast/symbols.hpp"
#include "corvane/mapsmith_ast/syntax.hpp"

namespace corvane::mapsmith_ast {

// Over a tree already parsed with the file's grammar.
inline std::vector<SymbolRecord> extract_symbols_ts_ast(const SyntaxTree& tree, std::string_view file_path) {
  return visit_with<TsSymbols>(tree, file_path);
}
inline std::vector<SymbolRecord> extract_symbols_py_ast(const SyntaxTree& tree, std::string_view file_path) {
  return visit_with<PySymbols>(tree, file_path);
}
inline std::vector<SymbolRecord> extract_symbols_go_ast(const SyntaxTree& tree, std::string_view file_path) {
  return visit_with<GoSymbols>(tree, file_path);
}
inline std::vector<EdgeRecord> extract_imports_ts_ast(const SyntaxTree& tree, std::string_view file_path) {
  return visit_with<TsImports>(tree, file_path);
}
inline std::vector<EdgeRecord> extract_imports_py_ast(const SyntaxTree& tree, std::string_view file_path) {
  return visit_with<PyImports>(tree, file_path);
}
inline std::vector<EdgeRecord> extract_imports_go_ast(const SyntaxTree& tree, std::string_view file_path) {
  return visit_with<GoImports>(tree, file_path);
}

// The visitor's list over `content` parsed with `grammar`, or an empty list
// when that grammar is not `usable`.
template <class Visitor>
auto visit_text(bool usable, const TSLanguage* grammar, std::string_view content, std::string_view file_path) {
  return usable ? visit_with<Visitor>(SyntaxTree(grammar, content, file_path), file_path)
                : decltype(visit_with<Visitor>(std::declval<const SyntaxTree&>(), file_path)){};
}

// Over a text: `ext` picks the TypeScript/JavaScript grammar (".tsx" TSX, ".js"
// and ".jsx" JavaScript, anything else TypeScript). Empty without the
// grammars (the Go grammar alone for Go).
inline std::vector<SymbolRecord> extract_symbols_ts_ast(std::string_view content, std::string_view file_path,
                                                        std::string_view ext, const Languages& langs = languages()) {
  return visit_text<TsSymbols>(langs.ast_available, ts_grammar_for(ext, langs), content, file_path);
}
inline std::vector<SymbolRecord> extract_symbols_py_ast(std::string_view content, std::string_view file_path,
                                                        const Languages& langs = languages()) {
  return visit_text<PySymbols>(langs.ast_available, langs.py, content, file_path);
}
inline std::vector<SymbolRecord> extract_symbols_go_ast(std::string_view content, std::string_view file_path,
                                                        const Languages& langs = languages()) {
  return visit_text<GoSymbols>(langs.go != nullptr, langs.go, content, file_path);
}
inline std::vector<EdgeRecord> extract_imports_ts_ast(std::string_view content, std::string_view file_path,
                                                      std::string_view ext, const Languages& langs = languages()) {
  return visit_text<TsImports>(langs.ast_available, ts_grammar_for(ext, langs), content, file_path);
}
inline std::vector<EdgeRecord> extract_imports_py_ast(std::string_view content, std::string_view file_path,
                                                      const Languages& langs = languages()) {
  return visit_text<PyImports>(langs.ast_available, langs.py, content, file_path);
}
inline std::vector<EdgeRecord> extract_imports_go_ast(std::string_view content, std::string_view file_path,
                                                      const Languages& langs = languages()) {
  return visit_text<GoImports>(langs.go != nullptr, langs.go, content, file_path);
}

// One file's symbols, or its imports, as extract_file gives them.
inline std::vector<mapsmith::SymbolRecord> extract_symbols(
    std::string_view content, std::string_view file_id, std::string_view ext, const Languages& langs = languages(),
    const GraphScannerProvider& graph_scanner = linked_graph_scanner) {
  return extract_file(content, file_id, ext, true, langs, graph_scanner).symbols;
}
inline std::vector<mapsmith::EdgeRecord> extract_imports(std::string_view content, std::string_view file_id,
                                                         std::string_view ext, const Languages& langs = languages()) {
  return extract_file(content, file_id, ext, false, langs, nullptr).imports;
}

// Whether a TypeScript/JavaScript declaration is exported: its direct parent
// is an export statement or clause.
inline bool ts_is_exported(TSNode node) {
  const TSNode parent = ts_node_parent(node);
  return ts_is_exported_parent(&parent);
}

}  // namespace corvane::mapsmith_ast
