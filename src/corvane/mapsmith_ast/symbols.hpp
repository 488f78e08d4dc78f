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

// The symbol visitors of TypeScript/JavaScript, Python and Go, over the text
// and collector they share: each is handed every node of the file's tree in
// pre-order (see visit_preorder) and then gives up its list, so one walk of
// the tree can serve the import visitor too.
//
// TsSymbols: functions, function-valued let/const declarations, classes,
// interfaces, type aliases, enums and methods.
// PySymbols: functions, methods and classes, except names beginning with "_"
// or "test_". A function within three rows of a route decorator
// (@app/@router/@blueprint with an HTTP verb) is an "api_route".
// GoSymbols: functions, methods (by their own name) and exported named types.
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
