// The command line of the syntax-tree scanner `mapsmith_ast`.
#pragma once

#include <iosfwd>
#include <string>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith_ast/graph_scanner.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

struct CommandOptions {
  std::string root = ".";
  std::string out = ".meshlore/info_graph.json";
  bool compare = false;
};

// File nodes of the graph at `path`, for reuse. A leading byte-order mark is
// accepted; anything wrong with the file (unreadable, not UTF-8, not a graph,
// a file node without "id") means no reuse at all, silently.
mapsmith::ExistingNodes load_previous_graph(const std::string& path);

// One run: scans the root with reuse of the graph at the output path, writes
// the graph and `symbol_index.json` beside it and prints the summary lines on
// `out`; or, with `compare`, hands over to the comparison.
void run(const CommandOptions& options, std::ostream& out, const Languages& langs = languages(),
         const GraphScannerProvider& graph_scanner = linked_graph_scanner);

// The program: parses the command line; status 0, 2 for a bad command line,
// 1 with one error line for any other failure.
int main(int argc, char** argv);

}  // namespace corvane::mapsmith_ast
