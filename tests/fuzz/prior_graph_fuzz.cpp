// Reading a stored graph: the scanner's previous-graph reader and the
// retrieval engine's graph loader, on any text.
#include <exception>

#include "corvane/kx/graph.hpp"
#include "corvane/mapsmith/graph_format/prior_graph.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = fuzz::bytes(data, size);
  (void)mapsmith::prior_file_nodes(text);
  try {
    const kx::Graph g = kx::Graph::parse(std::string(text));
    for (std::size_t i = 0; i < g.node_count(); ++i) (void)g.node(i);
    for (std::size_t i = 0; i < g.edge_count(); ++i) (void)g.edge(i);
  } catch (const std::exception&) {
    // A graph that cannot be read is reported to the user, never a crash.
  }
  return 0;
}
