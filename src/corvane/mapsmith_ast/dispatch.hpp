// Which extractor serves a file: the syntax-tree extractor of its language
// while that grammar is loaded, otherwise regular expressions (the graph
// scanner's symbol extractors, and five fixed import patterns for edges).
#pragma once

#include <string_view>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith_ast/graph_scanner.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

// What one file gives the graph.
struct FileExtraction {
  std::vector<mapsmith::EdgeRecord> imports;
  std::vector<mapsmith::SymbolRecord> symbols;
};

// The import and require edges of one file and, when `with_symbols`, its
// symbols, with one parse serving both where a syntax tree does. A parse that
// fails or runs out of work throws before either list is made.
//
// Edges come from the file's syntax tree where the grammar of its language is
// loaded, from `parse_relations_regex` otherwise. Symbols likewise; without
// the grammar a TypeScript, JavaScript or Python file gets the graph
// scanner's regular-expression symbols, or none when the graph scanner is not
// at hand; a Go file gets none. The extension is compared exactly (".TS" is
// no TypeScript).
FileExtraction extract_file(std::string_view content, std::string_view file_id, std::string_view ext,
                             bool with_symbols, const Languages& langs = languages(),
                             const GraphScannerProvider& graph_scanner = linked_graph_scanner);

// Edges found by five fixed import/require patterns, applied to every text
// whatever its language: all edges of the first pattern in text order, then
// the second's, and so on. Targets are taken as written; nothing is merged.
std::vector<mapsmith::EdgeRecord> parse_relations_regex(std::string_view file_id, std::string_view text);

}  // namespace corvane::mapsmith_ast
