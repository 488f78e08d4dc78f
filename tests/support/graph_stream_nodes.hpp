// Streams nodes and edges of any shape (kinds, sizes and fields a scan never
// makes) through the one way a scan feeds the graph stream: each node as a
// scanned file's own node, the edges as the last one's relations.
#pragma once

#include <cassert>
#include <vector>

#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "support/graph_files.hpp"

namespace meshlore_test {

inline void add_nodes(corvane::mapsmith::GraphStream& stream, const std::vector<corvane::mapsmith::Node>& nodes,
                      const std::vector<corvane::mapsmith::EdgeRecord>& edges) {
  assert(!nodes.empty() || edges.empty());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    corvane::mapsmith::ScannedFile f;
    f.id = nodes[i].id;
    f.file = nodes[i];
    if (i + 1 == nodes.size()) f.relations = edges;
    add_file(stream, f);
  }
}

}  // namespace meshlore_test
