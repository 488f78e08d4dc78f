// The graph scanner as the syntax-tree scanner uses it: its regular-expression
// symbol extractors (the fallback while no grammar is loaded) and its scan
// (the comparison). Reached through one provider, so the paths that carry on
// without the graph scanner can be exercised.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/mapsmith/graph_format/prior_nodes.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith_ast {

struct GraphScanner {
  using SymbolExtractor = std::vector<mapsmith::SymbolRecord> (*)(std::string_view content, std::string_view file_path);
  SymbolExtractor extract_symbols_ts = nullptr;
  SymbolExtractor extract_symbols_py = nullptr;
  mapsmith::InfoGraph (*scan)(const std::string& root, const mapsmith::ExistingNodes* existing_nodes,
                              const mapsmith::OwnFiles* own) = nullptr;
};

// Returns the graph scanner, or nothing when it is not at hand. A scan asks
// it for each file that needs the fallback, from whichever thread analyses
// that file, so it must be safe to call from several threads at once.
using GraphScannerProvider = std::function<std::optional<GraphScanner>()>;

// The graph scanner linked into this program.
std::optional<GraphScanner> linked_graph_scanner();

}  // namespace corvane::mapsmith_ast
