// Symbols of TypeScript/JavaScript, Python and Go files, read from syntax
// trees. Within one file a name is recorded once: the first in visiting order
// (pre-order, source order) wins. Rows are the tree's rows; body hashes take
// the same rows from the file's "\n"-separated lines, so the two agree.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

class SyntaxTree;

using mapsmith::SymbolRecord;

// Functions, function-valued let/const declarations, classes, interfaces, type
// aliases, enums and methods. `ext` picks the grammar: ".tsx" TSX, ".js" and
// ".jsx" JavaScript, anything else TypeScript. Empty without the grammars.
std::vector<SymbolRecord> extract_symbols_ts_ast(std::string_view content, std::string_view file_path,
                                                 std::string_view ext, const Languages& langs = languages());

// Functions, methods and classes, except names beginning with "_" or "test_".
// A function within three rows of a route decorator (@app/@router/@blueprint
// with an HTTP verb) is an "api_route". Empty without the grammars.
std::vector<SymbolRecord> extract_symbols_py_ast(std::string_view content, std::string_view file_path,
                                                 const Languages& langs = languages());

// Functions, methods (by their own name) and exported named types. Needs only
// the Go grammar.
std::vector<SymbolRecord> extract_symbols_go_ast(std::string_view content, std::string_view file_path,
                                                 const Languages& langs = languages());

// The same three over a tree already parsed with the file's grammar, so one
// parse serves both its symbols and its imports.
std::vector<SymbolRecord> extract_symbols_ts_ast(const SyntaxTree& tree, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_py_ast(const SyntaxTree& tree, std::string_view file_path);
std::vector<SymbolRecord> extract_symbols_go_ast(const SyntaxTree& tree, std::string_view file_path);

// The same three as visitors, over the text and collector they share: each
// is handed every node of the file's tree in pre-order (see visit_preorder)
// and then gives up its list, so one walk of the tree can serve the import
// visitor too.
class SymbolVisitor {
 public:
  SymbolVisitor(std::string_view content, std::string_view file_path) : content_(content), col_(content, file_path) {}
  std::vector<SymbolRecord> take() { return col_.take(); }

 protected:
  std::string_view content_;
  mapsmith::SymbolCollector col_;
};

class TsSymbols : public SymbolVisitor {
 public:
  using SymbolVisitor::SymbolVisitor;
  void operator()(TSNode node, const TSNode* parent);

 private:
  void add_function(TSNode name_node, TSNode rows_of, bool exported);
};

class PySymbols : public SymbolVisitor {
 public:
  PySymbols(std::string_view content, std::string_view file_path);
  void operator()(TSNode node, const TSNode* parent);

 private:
  bool near_route(int64_t row) const;
  void add(const std::string& name, TSNode rows_of, std::string_view sym_type);
  std::vector<int64_t> route_rows_;  // ascending
};

class GoSymbols : public SymbolVisitor {
 public:
  using SymbolVisitor::SymbolVisitor;
  void operator()(TSNode node, const TSNode* parent);
};

}  // namespace corvane::mapsmith_ast
