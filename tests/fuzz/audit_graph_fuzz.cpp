// The audit's graph reader and its view of each symbol node. Whatever graph
// it keeps has the top-level keys of the whole document, in its order, each
// once, with the plain values the document gives them last.
#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz::scratch_project();
  fuzz::put_file(root + "/.meshlore/info_graph.json", fuzz::bytes(data, size));
  const auto graph = audit::load_graph(root);
  for (const auto& node : audit::list_at(graph, "nodes")) {
    if (audit::str_is(node, "kind", "symbol")) (void)audit::symbol_view(node);
    (void)audit::str_at(node, "id");
  }
  for (const auto& edge : audit::list_at(graph, "edges")) (void)audit::str_at(edge, "rel");

  if (graph.empty()) return 0;
  // Kept at all, the document is shallow enough to be read whole.
  const auto whole =
      nlohmann::ordered_json::parse(text::decode_file_bytes(text::replace_invalid_utf8(fuzz::bytes(data, size))));
  fuzz::require(whole.size() == graph.size(), "top-level key count");
  auto kept = graph.begin();
  for (auto it = whole.begin(); it != whole.end(); ++it, ++kept) {
    fuzz::require(it.key() == kept.key(), "top-level key order");
    if (it.key() != "nodes" && it.key() != "edges")
      fuzz::require(it->is_structured() ? kept->is_null() : *it == *kept, "top-level value");
  }
  return 0;
}
