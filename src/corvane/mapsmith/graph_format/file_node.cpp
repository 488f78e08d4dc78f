/*
 * Finds a file's earlier node by id and text hash, or fills in a new one.
 */
#include "corvane/mapsmith/graph_format/file_node.hpp"

namespace corvane::mapsmith {

const PriorNode* unchanged_prior(const ExistingNodes* prior, const std::string& id, const std::string& hash) {
  if (prior == nullptr) return nullptr;
  const auto it = prior->find(id);
  // A node without a hash counts as changed; testing that first guards the dereference.
  if (it == prior->end() || !it->second.file_hash || *it->second.file_hash != hash) return nullptr;
  // Points into `prior`, which must outlive its use.
  return &it->second;
}

Node new_file_node(const std::string& id, const std::string& ext, int64_t size, const std::string& hash) {
  Node node;
  node.id = id;
  node.kind = "file";
  node.path = id;
  node.ext = ext;
  node.size = size;
  node.file_hash = hash;
  return node;
}

}  // namespace corvane::mapsmith
