// The graph document and the symbol index of a scan, written while the scan
// runs. The document's counts come before its lists, so the lists wait in
// scratch files beside the output until the scan ends; then the documents
// are put together. No node is held longer than its own file's scan.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/mapsmith/records.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::mapsmith {

class GraphStream {
 public:
  // The scratch files go into `dir`.
  explicit GraphStream(const std::string& dir);
  ~GraphStream();
  GraphStream(const GraphStream&) = delete;
  GraphStream& operator=(const GraphStream&) = delete;

  // The nodes and edges a scanned file stands for, in scan order, laid out
  // from its records without making them. Edges repeated anywhere in the
  // scan are kept once, at their first place; a repeated symbol id keeps its
  // first place in the index and takes the later values.
  void add(const ScannedFile& file);

  // The graph so far without its lists: root, counts.
  InfoGraph header(const std::string& root) const;
  std::size_t index_size() const;

  void write_graph(const std::string& path, const std::string& root, std::optional<bool> ast_mode = std::nullopt);
  void write_symbol_index(const std::string& path);
  // The same into `file`, left for the caller to commit.
  void write_graph(files::AtomicWriter& file, const std::string& root, std::optional<bool> ast_mode = std::nullopt);
  void write_symbol_index(files::AtomicWriter& file);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::mapsmith
