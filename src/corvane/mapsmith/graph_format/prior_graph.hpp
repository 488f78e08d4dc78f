// Reading a previous graph document for reuse without holding it: the file
// is parsed in pieces, each file node keeps only its small fields, and its
// content stays in the file until the node is actually reused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/mapsmith/graph_format/prior_nodes.hpp"

namespace corvane::mapsmith {

// The file nodes of a previous graph document, by id (a later node with the
// same id wins). Reuse is all or nothing: text that is not a JSON object, or
// "nodes" that is not a list of objects, or a file node without "id", gives
// an empty map. How the text was read (byte-order mark, UTF-8) is the caller's
// rule.
ExistingNodes prior_file_nodes(std::string_view graph_text);

// The previous graph file, kept open for the contents of its file nodes.
// Replacing the file (the run's own output does) leaves this one readable.
class PriorGraphFile : public PriorContentSource {
 public:
  PriorGraphFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PriorGraphFile() override;
  PriorGraphFile(const PriorGraphFile&) = delete;
  PriorGraphFile& operator=(const PriorGraphFile&) = delete;

  // The JSON string at `offset` (`length` bytes with its quotes), decoded.
  std::string content_at(uint64_t offset, uint64_t length) const override;

 private:
  int fd_;
  std::string path_;
};

// The file nodes of the graph document at `path`, by the rules of
// prior_file_nodes(); a byte-order mark or text that is not UTF-8 means no
// reuse. Empty when the file is missing or cannot be read.
ExistingNodes read_prior_graph(const std::string& path);

}  // namespace corvane::mapsmith
