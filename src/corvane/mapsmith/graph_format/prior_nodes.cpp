/*
 * Fetches a previous node's content; a set source takes precedence over the `content` member.
 */
#include "corvane/mapsmith/graph_format/prior_nodes.hpp"

namespace corvane::mapsmith {

std::optional<std::string> prior_content(const PriorNode& node) {
  if (node.content_source) return node.content_source->content_at(node.content_offset, node.content_length);
  return node.content;
}

}  // namespace corvane::mapsmith
