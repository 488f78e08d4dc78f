#include "corvane/mapsmith/scan_to_json.hpp"

#include <optional>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace corvane::mapsmith {

StreamedScan scan_to_json(const std::string& root, const GraphFiles& out, const ExistingNodes* prior,
                         const OwnFiles* own, ProjectFiles* walked) {
  // A graph on its own is opened before the scan: an output that cannot be
  // written is then told at once, in the writer's words, not after a whole
  // scan. Its hidden temporary is one of the run's own files, never scanned.
  std::optional<files::AtomicWriter> graph_alone;
  if (out.symbol_index.empty()) graph_alone.emplace(out.graph);
  // The stream with its scratch files and tables is let go as soon as the
  // documents are written, before they are synced: a sync waits until its
  // file is on disk, and this way the memory is handed back meanwhile.
  std::optional<GraphStream> stream(std::in_place, paths::parent(out.graph));
  // Each file's records are laid out on the thread that scanned it; the
  // stream only copies them in, in scan order.
  scan_each_file<GraphStream::LaidOut>(
      root, prior, &GraphStream::lay_out,
      [&](const ScannedFile& file, const GraphStream::LaidOut& laid) { stream->add(file, laid); }, own, walked);
  StreamedScan result;
  const auto finish = [&] {
    result = {stream->header(root), stream->index_size()};
    stream.reset();
  };
  if (graph_alone) {
    stream->write_graph_document(*graph_alone, root);
    finish();
    graph_alone->commit();
    return result;
  }
  files::write_pair(
      out.graph, [&](files::AtomicWriter& file) { stream->write_graph_document(file, root); }, out.symbol_index,
      [&](files::AtomicWriter& file) {
        stream->write_symbol_index(file);
        finish();
      });
  return result;
}

}  // namespace corvane::mapsmith
