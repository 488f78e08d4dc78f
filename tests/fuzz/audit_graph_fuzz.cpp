// The audit's graph reader and its view of each symbol node.
#include "corvane/audit/inputs.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz::scratch_project();
  fuzz::put_file(root + "/.meshlore/info_graph.json", fuzz::bytes(data, size));
  const auto graph = audit::_load_graph(root);
  for (const auto& node : audit::list_at(graph, "nodes")) {
    if (audit::str_is(node, "kind", "symbol")) (void)audit::symbol_view(node);
    (void)audit::str_at(node, "id");
  }
  for (const auto& edge : audit::list_at(graph, "edges")) (void)audit::str_at(edge, "rel");
  return 0;
}
