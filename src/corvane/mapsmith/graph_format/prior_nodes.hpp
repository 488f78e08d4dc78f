// The file nodes of a previous graph as a scan is offered them for reuse,
// wherever they were read from (a graph document or the graph database).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvane/mapsmith/graph_format/node_schema.hpp"

namespace corvane::mapsmith {

// Where the contents of a previous graph's file nodes wait until a node is
// reused, so that a run never holds them all.
class PriorContentSource {
 public:
  virtual ~PriorContentSource() = default;
  // The content at a place the source gave out. Called from the threads
  // that scan files, at the same time.
  virtual std::string content_at(uint64_t offset, uint64_t length) const = 0;
};

// A file node of a previous graph, as offered for reuse. A key that is
// missing, null or of the wrong type is absent here, so its fallback applies.
struct PriorNode {
#define MESHLORE_NODE_EACH_X(name, type) std::optional<node_schema::type> name = std::nullopt;
  MESHLORE_NODE_COMMON_FIELDS
  MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
  // Set instead of `content` while the content is still in the previous
  // graph: its source and its place there (see prior_content).
  std::shared_ptr<const PriorContentSource> content_source = nullptr;
  uint64_t content_offset = 0;
  uint64_t content_length = 0;
};

// File id -> previous file node.
using ExistingNodes = std::unordered_map<std::string, PriorNode>;

// A previous node's content, read from its source when the node holds only
// its place there.
std::optional<std::string> prior_content(const PriorNode& node);

}  // namespace corvane::mapsmith
