// Import and require edges of TypeScript/JavaScript, Python and Go files, read
// from syntax trees. Each edge goes from the file id to the module text as
// written (never resolved), in the order of the import nodes in the text.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <utility>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

class SyntaxTree;

using mapsmith::EdgeRecord;

// The import visitors of TypeScript/JavaScript, Python and Go: each is
// handed every node of the file's tree in pre-order (see visit_preorder) and
// then gives up its edges, so one walk of the tree can serve the symbol
// visitor too.
//
// TsImports: import statements ("imports") and require("...") calls ("requires").
// PyImports: import a.b [as c], ... and from <module> import ...; relative
// modules keep their dots.
// GoImports: double-quoted import paths; empty and back-quoted paths give no edge.
class ImportVisitor {
 public:
  ImportVisitor(std::string_view content, std::string_view file_path) : content_(content), file_path_(file_path) {}
  std::vector<EdgeRecord> take() { return std::move(edges_); }

 protected:
  void add(std::string_view to, std::string_view rel);
  std::string_view content_;

 private:
  std::string_view file_path_;
  std::vector<EdgeRecord> edges_;
};

class TsImports : public ImportVisitor {
 public:
  using ImportVisitor::ImportVisitor;
  void operator()(TSNode node, const TSNode* parent);
};

class PyImports : public ImportVisitor {
 public:
  using ImportVisitor::ImportVisitor;
  void operator()(TSNode node, const TSNode* parent);
};

class GoImports : public ImportVisitor {
 public:
  using ImportVisitor::ImportVisitor;
  void operator()(TSNode node, const TSNode* parent);
};

}  // namespace corvane::mapsmith_ast
