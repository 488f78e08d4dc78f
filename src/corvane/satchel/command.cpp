#include <iostream>

#include "corvane/common/paths.hpp"
#include "corvane/satchel/satchel.hpp"

namespace corvane::satchel {

std::string pack_for_query(const std::string& query, const std::string& project_root, int64_t token_budget) {
  const kx::Graph graph = kx::load_graph();
  const kx::RetrieveResult result = kx::retrieve(graph, query, 8, 40);
  const ordered_json summaries = load_summaries(project_root);
  return pack(result, summaries, graph, project_root, {.token_budget = token_budget});
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Usage: satchel \"your query\" [project_root]\n";
    return 1;
  }
  try {
    // The query is one argument as given; later words are not joined to it.
    const std::string query = argv[1];
    const std::string root = paths::resolve(argc > 2 ? argv[2] : ".");
    const std::string context = pack_for_query(query, root);
    std::cout << context << "\n" << std::flush;
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "satchel: error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace corvane::satchel
