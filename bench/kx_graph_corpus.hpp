// A synthetic stored graph shaped like a scan of a large web project: file
// nodes with a few KB of text each, two symbols per file, "contains" and
// "imports" edges.
#pragma once

#include <string>

#include "corvane/mapsmith/graph_format/records.hpp"

namespace kx_bench {

// Builds a graph in memory and returns it as JSON text, with the same result for the same
// arguments since nothing is random. Each file adds three nodes (itself and two symbols) and three
// edges (two "contains", one "imports"). All files share one body text of content_chars bytes, so
// the two arguments set the node count and the text volume separately.
inline std::string synthetic_graph_text(int files, int content_chars) {
  using corvane::mapsmith::EdgeRecord;
  using corvane::mapsmith::Node;
  static const char* folders[] = {"src/api/", "src/pages/", "src/components/ui/", "src/services/", "src/utils/",
                                  "apps/admin-portal/src/", "docs/", "src/store/"};
  static const char* words[] = {"order", "invoice", "user", "payment", "cart", "button", "status", "report"};
  corvane::mapsmith::InfoGraph g;
  g.root = "/bench/project";
  std::string body;
  // The repeated snippet holds quotes, line breaks and a tab, which JSON must escape, and a
  // two-byte UTF-8 letter. The resize then trims it to the exact length.
  while (body.size() < static_cast<std::size_t>(content_chars))
    body += "export function handle(value) {\n  return \"caf\xC3\xA9\" + value; // \t tab\n}\n";
  body.resize(static_cast<std::size_t>(content_chars));
  for (int i = 0; i < files; ++i) {
    // Folder, word and extension all follow i % 8, so number 6 gives docs/status_6.md, and one
    // file in eight is Markdown.
    const std::string word = words[i % 8];
    const std::string ext = i % 8 == 6 ? ".md" : ".ts";
    Node f;
    f.id = std::string(folders[i % 8]) + word + "_" + std::to_string(i) + ext;
    f.kind = "file";
    f.path = f.id;
    f.ext = ext;
    f.size = content_chars;
    f.keywords = {word, word + "s", "handle", "value"};
    f.content = body;
    f.summary = "Handles " + word + " records for the " + words[(i + 3) % 8] + " screen.";
    f.file_hash = "0123abcd";
    // push_back copies the node, so f.id can still be used for the symbols and edges below.
    g.nodes.push_back(f);
    for (int s = 0; s < 2; ++s) {
      Node sym;
      sym.id = f.id + "::" + word + "Handler" + std::to_string(s);
      sym.kind = "symbol";
      sym.path = f.id;
      sym.ext = ext;
      sym.size = content_chars;
      sym.keywords = {word, "handler"};
      sym.symbol_type = "utility";
      sym.name = word + "Handler" + std::to_string(s);
      sym.line_start = 10 * s;
      sym.line_end = 10 * s + 5;
      sym.body_hash = "89abcdef";
      sym.confidence = s ? "high" : "medium";
      g.nodes.push_back(sym);
      g.edges.push_back(EdgeRecord{f.id, sym.id, "contains"});
    }
    // The target is a relative name such as "./invoice" for file 0, not the id of a node.
    g.edges.push_back(EdgeRecord{f.id, "./" + std::string(words[(i + 1) % 8]), "imports"});
  }
  // These totals are set by hand and must match the loops above: 20000 files mean 40000 symbols
  // and 60000 nodes.
  g.file_count = files;
  g.symbol_count = 2 * files;
  g.node_count = 3 * files;
  g.edge_count = static_cast<int64_t>(g.edges.size());
  return corvane::mapsmith::graph_to_json(g);
}

}  // namespace kx_bench
