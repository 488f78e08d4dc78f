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

#include "corvane/mapsmith/graph_format/graph_layout.hpp"
#include "corvane/mapsmith/graph_format/keyed_list.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::mapsmith {

class GraphStream {
 public:
  // A scanned file's records laid out as the stream writes them, made by
  // lay_out on any thread and then added in scan order.
  struct LaidOut {
    // The nodes, the first one with a separator before it like the others;
    // edges and index entries without one, each laid out as the first of its
    // list: which of them stay, and so where separators go, is known only
    // when they are copied out.
    std::string node_text, edge_text, index_text;
    std::vector<KeyedList::Piece> edge_pieces, index_pieces;
    FileSymbolText file_text;  // scratch: what the file's symbols share
  };
  // The scratch files go into `dir`.
  explicit GraphStream(const std::string& dir);
  ~GraphStream();
  GraphStream(const GraphStream&) = delete;
  GraphStream& operator=(const GraphStream&) = delete;

  // The nodes and edges a scanned file stands for, in scan order, laid out
  // from its records without making them: lay_out on the thread that scanned
  // it, add in scan order. Edges repeated anywhere in the scan are kept once,
  // at their first place; a repeated symbol id keeps its first place in the
  // index and takes the later values.
  static void lay_out(const ScannedFile& file, LaidOut& out);
  // `laid` is lay_out's of `file`, which must not have changed since.
  void add(const ScannedFile& file, const LaidOut& laid);

  // The graph so far without its lists: root, counts.
  InfoGraph header(const std::string& root) const;
  std::size_t index_size() const;

  // The graph document and the symbol index, each into `file`, left for the
  // caller to commit.
  void write_graph_document(files::AtomicWriter& file, const std::string& root,
                            std::optional<bool> ast_mode = std::nullopt);
  void write_symbol_index(files::AtomicWriter& file);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::mapsmith
