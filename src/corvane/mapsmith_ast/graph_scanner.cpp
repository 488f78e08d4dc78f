/*
 * Hands out the addresses of mapsmith's own extractors and scan; each call builds a fresh value,
 * so threads share no mutable state here.
 */
#include "corvane/mapsmith_ast/graph_scanner.hpp"

#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith_ast {

std::optional<GraphScanner> linked_graph_scanner() {
  return GraphScanner{.extract_symbols_ts = &mapsmith::extract_symbols_ts,
                      .extract_symbols_py = &mapsmith::extract_symbols_py,
                      .scan = &mapsmith::scan};
}

}  // namespace corvane::mapsmith_ast
