/*
 * Runs the satchel command: it turns a query and a project folder into packed Markdown on standard
 * output. The arguments are checked first, then the root is resolved, a graph is loaded or
 * scanned, and the retrieval result is packed with the project's summaries. Errors go to standard
 * error, and the exit code is 0 only when the output was written.
 */
#include <iostream>
#include <optional>
#include <string_view>

#include "corvane/common/paths.hpp"
#include "corvane/satchel/satchel.hpp"

namespace corvane::satchel {

namespace {

constexpr const char* kUsage = "Usage: satchel \"your query\" [project_root]\n";

constexpr const char* kHelp =
    "\n"
    "Prints the context packed for a query as Markdown: the project's most\n"
    "relevant files, their summaries and code excerpts, within 5000 tokens.\n"
    "\n"
    "arguments:\n"
    "  \"your query\"  the question as one argument (quoted when it has blanks)\n"
    "  project_root  the project to pack for (default: the working folder); the\n"
    "                installation's stored graph is used when it was scanned from\n"
    "                this project, else this project is scanned and its graph\n"
    "                stored in its place\n"
    "\n"
    "options:\n"
    "  -h, --help    show this help message and exit\n";

bool asks_for_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }

}  // namespace

std::string pack_for_query(const std::string& query, const std::string& project_root, int64_t token_budget) {
  std::optional<kx::Graph> stored = kx::load_graph_for_root(project_root);
  // The scan runs only when no stored graph was returned for this root; it also stores its graph,
  // so this call can write to disk.
  const kx::Graph graph = stored ? std::move(*stored) : kx::scan_and_store(project_root);
  const kx::RetrieveResult result = kx::retrieve(graph, query, 8, 40);
  const ordered_json summaries = load_summaries(project_root);
  return pack(result, summaries, graph, project_root, {.token_budget = token_budget});
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return 1;
  }
  // Help is asked for in either word satchel reads; a third word stays ignored.
  if (asks_for_help(argv[1]) || (argc > 2 && asks_for_help(argv[2]))) {
    // Flushing before the stream is tested makes a failed write, such as to a full disk, end in
    // exit code 1.
    std::cout << kUsage << kHelp << std::flush;
    return std::cout ? 0 : 1;
  }
  // The whole context is built before anything is printed, so an exception while packing leaves
  // standard output empty.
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
