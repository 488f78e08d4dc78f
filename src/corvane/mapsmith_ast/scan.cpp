#include "corvane/mapsmith_ast/scan.hpp"

#include <algorithm>
#include <memory>

#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/graph_format/file_node.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith_ast/dispatch.hpp"
#include "corvane/mapsmith_ast/keywords.hpp"
#include "corvane/mapsmith_ast/peers.hpp"
#include "corvane/mapsmith_ast/summary.hpp"
#include "corvane/mapsmith_ast/walk.hpp"

namespace corvane::mapsmith_ast {

namespace {

using mapsmith::EdgeRecord;
using mapsmith::Node;
using mapsmith::ScanContext;
using mapsmith::ScannedFile;

// What the per-file work reads and never changes, shared by every reader.
struct ScanInputs {
  const mapsmith::ProjectFiles& walked;
  const mapsmith::ExistingNodes* prior;
  const Languages& langs;
  const GraphScannerProvider& graph_scanner;
};

// A scanned file on its way to the graph; `kept` is false for a file left out.
struct ScannedSlot {
  ScannedFile file;
  bool kept = false;
};

// Reads, decodes and analyses walked file `i` into `out` on one reader: its
// file node, import edges and symbol records. False when the file is left
// out (too large, unreadable, gone). A failure in the analysis is thrown as
// it would be in a scan on one thread, and ends the scan at this file.
bool scan_file(ScanContext& ctx, const ScanInputs& in, std::size_t i, ScannedFile& out) {
  const std::string& path = in.walked.files[i].path;
  int64_t size = 0;
  std::string& text = ctx.buffer;
  if (files::read_regular_file_into(path, text, size, MAX_FILE_BYTES) != files::ReadStatus::Ok) return false;
  text::decode_file_bytes_in_place(text);
  out.id = ctx.file_id(in.walked, i);
  out.ext = text::to_lower(paths::suffix(path));
  const std::string& file_id = out.id;
  const std::string& ext = out.ext;
  const std::string hash = md5::hex8(text);

  out.file = mapsmith::new_file_node(file_id, ext, size, hash);
  if (const mapsmith::PriorNode* prev = mapsmith::unchanged_prior(in.prior, file_id, hash)) {
    out.file = mapsmith::reused_file_node(*prev, std::move(out.file), text);
  } else {
    out.file.summary = make_summary(text, file_id, ext);
    out.file.keywords = extract_keywords(text, ext);
    out.file.content = std::string(text::cp_prefix(text, MAX_CONTENT_CHARS));
  }

  // Files of a language with a syntax-tree grammar get symbols.
  const bool with_symbols = mapsmith::grammar_of(ext) != mapsmith::Grammar::None;
  FileExtraction found = extract_file(text, file_id, ext, with_symbols, in.langs, in.graph_scanner);
  out.relations = std::move(found.imports);
  out.symbols = std::move(found.symbols);
  return true;
}

}  // namespace

AstGraph scan(const std::string& root, const mapsmith::ExistingNodes* existing_nodes, const Languages& langs,
              const GraphScannerProvider& graph_scanner, const mapsmith::OwnFiles* own) {
  // Qualified: the argument types would also bring in the graph scanner's walk.
  return scan_walked(root, mapsmith_ast::walk_project(root, own), existing_nodes, langs, graph_scanner);
}

AstGraph scan_walked(const std::string& root, const mapsmith::ProjectFiles& walked,
                     const mapsmith::ExistingNodes* existing_nodes, const Languages& langs,
                     const GraphScannerProvider& graph_scanner) {
  const mapsmith::ExistingNodes* prior = existing_nodes && !existing_nodes->empty() ? existing_nodes : nullptr;
  const std::string root_resolved = paths::resolve(root);

  AstGraph result;
  std::vector<Node>& nodes = result.graph.nodes;
  std::vector<EdgeRecord> edges;
  const ScanInputs inputs{walked, prior, langs, graph_scanner};

  // Each reader names files through its own context, which resolves each
  // folder once and keeps the read buffer; ids come as the graph scanner
  // names them.
  const std::size_t readers = std::max<std::size_t>(1, std::min(parallel::thread_count(), walked.files.size()));
  std::vector<std::unique_ptr<ScanContext>> contexts = mapsmith::reader_contexts(readers, root, root_resolved);

  // Files are analysed on every reader and join the graph here in walk
  // order, so nodes and edges come out the same for any number of threads.
  parallel::produce_in_order<ScannedSlot>(
      walked.files.size(), readers, mapsmith::scans_ahead(readers),
      [&](std::size_t reader, std::size_t i, ScannedSlot& slot) {
        slot.kept = scan_file(*contexts[reader], inputs, i, slot.file);
      },
      [&](std::size_t, ScannedSlot& slot) {
        if (slot.kept) slot.file.append_to(nodes, edges);
      });

  std::vector<std::string> file_ids;
  for (const Node& n : nodes)
    if (n.kind == "file") file_ids.push_back(n.id);
  std::vector<EdgeRecord> peers = structural_peer_edges(file_ids);
  edges.insert(edges.end(), std::make_move_iterator(peers.begin()), std::make_move_iterator(peers.end()));

  mapsmith::InfoGraph& g = result.graph;
  g.edges = mapsmith::dedupe_edges(std::move(edges));
  const auto symbols = std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.kind == "symbol"; });
  g.root = root;
  g.node_count = static_cast<int64_t>(nodes.size());
  g.edge_count = static_cast<int64_t>(g.edges.size());
  g.symbol_count = symbols;
  g.file_count = g.node_count - symbols;
  result.ast_mode = langs.ast_available;
  return result;
}

std::string graph_to_json(const AstGraph& graph) { return mapsmith::graph_to_json(graph.graph, graph.ast_mode); }

}  // namespace corvane::mapsmith_ast
