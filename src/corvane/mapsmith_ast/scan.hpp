// The syntax-tree scan: a project's information graph in memory.
#pragma once

#include <string>

#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "corvane/mapsmith_ast/graph_scanner.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

// The graph with the flag that says whether syntax trees served TypeScript,
// JavaScript and Python (written last, as "ast_mode").
struct AstGraph {
  mapsmith::InfoGraph graph;
  bool ast_mode = false;
};

// Scans the files of the walk: per file its node (reused from
// `existing_nodes` when the content hash is unchanged, so keywords, summary
// and content are not worked out again), its import edges, and for the symbol
// extensions its symbol nodes and "contains" edges; then the structural peer
// edges, and every repeated edge dropped. Files too large, unreadable or gone
// are left out silently, and so are the files of `own`, which the run writes.
// Files are read and analysed on parallel::thread_count() threads and join
// the graph in walk order, so the graph is the same for any number of them;
// the first file in walk order whose analysis fails ends the scan with its
// error, as a scan on one thread would. `graph_scanner` may be asked from
// several threads at once.
AstGraph scan(const std::string& root, const mapsmith::ExistingNodes* existing_nodes = nullptr,
              const Languages& langs = languages(), const GraphScannerProvider& graph_scanner = linked_graph_scanner,
              const mapsmith::OwnFiles* own = nullptr);

// The same scan of files the caller has walked (`walk_project`), so that it
// can do other work while the walk runs.
AstGraph scan_walked(const std::string& root, const mapsmith::ProjectFiles& walked,
                     const mapsmith::ExistingNodes* existing_nodes, const Languages& langs,
                     const GraphScannerProvider& graph_scanner);

// The graph document, `ast_mode` last, as indented JSON (no final line feed).
std::string graph_to_json(const AstGraph& graph);

}  // namespace corvane::mapsmith_ast
