// The side-by-side report of the syntax-tree scan and the graph scanner's
// regular-expression scan of one project.
#pragma once

#include <iosfwd>
#include <string>

#include "corvane/mapsmith_ast/graph_scanner.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

// Scans `root` both ways (nothing reused), writes the syntax-tree graph to
// `ast_out` and the other to `regex_out`, and prints the report on `out`:
// scan times, counts, symbol types and samples of the symbol ids only one side
// found. Without the graph scanner the report shows the syntax-tree side alone
// and `regex_out` is left as it was. Neither scan reads the files of `own`.
void compare(const std::string& root, const std::string& ast_out, const std::string& regex_out, std::ostream& out,
             const Languages& langs = languages(), const GraphScannerProvider& graph_scanner = linked_graph_scanner,
             const mapsmith::OwnFiles* own = nullptr);

// A text as a Python list display shows it: single quotes, or double quotes
// when the text holds a single quote and no double quote; backslash, the quote
// in use and characters that cannot be printed escaped.
std::string quoted_id(std::string_view id);

}  // namespace corvane::mapsmith_ast
