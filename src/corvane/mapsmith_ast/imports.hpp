// Import and require edges of TypeScript/JavaScript, Python and Go files, read
// from syntax trees. Each edge goes from the file id to the module text as
// written (never resolved), in the order of the import nodes in the text.
#pragma once

#include <string_view>
#include <vector>

#include "corvane/mapsmith/records.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

class SyntaxTree;

using mapsmith::EdgeRecord;

// import statements ("imports") and require("...") calls ("requires"); `ext`
// picks the grammar as for symbols. Empty without the grammars.
std::vector<EdgeRecord> extract_imports_ts_ast(std::string_view content, std::string_view file_path,
                                               std::string_view ext, const Languages& langs = languages());
// import a.b [as c], ... and from <module> import ...; relative modules keep their dots.
std::vector<EdgeRecord> extract_imports_py_ast(std::string_view content, std::string_view file_path,
                                               const Languages& langs = languages());
// Double-quoted import paths; empty and back-quoted paths give no edge.
std::vector<EdgeRecord> extract_imports_go_ast(std::string_view content, std::string_view file_path,
                                               const Languages& langs = languages());

// The same three over a tree already parsed with the file's grammar, so one
// parse serves both its symbols and its imports.
std::vector<EdgeRecord> extract_imports_ts_ast(const SyntaxTree& tree, std::string_view file_path);
std::vector<EdgeRecord> extract_imports_py_ast(const SyntaxTree& tree, std::string_view file_path);
std::vector<EdgeRecord> extract_imports_go_ast(const SyntaxTree& tree, std::string_view file_path);

}  // namespace corvane::mapsmith_ast
