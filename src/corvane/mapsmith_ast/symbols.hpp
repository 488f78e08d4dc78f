// Symbols of TypeScript/JavaScript, Python and Go files, read from syntax
// trees. Within one file a name is recorded once: the first in visiting order
// (pre-order, source order) wins. Rows are the tree's rows; body hashes take
// the same rows from the file's "\n"-separated lines, so the two agree.
#pragma once

#include <string_view>
#include <vector>

#include "corvane/mapsmith/records.hpp"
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

}  // namespace corvane::mapsmith_ast
