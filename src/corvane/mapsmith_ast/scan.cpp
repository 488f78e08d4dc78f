#include "corvane/mapsmith_ast/scan.hpp"

#include <algorithm>

#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"
#include "corvane/mapsmith/file_node.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith_ast/dispatch.hpp"
#include "corvane/mapsmith_ast/keywords.hpp"
#include "corvane/mapsmith_ast/peers.hpp"
#include "corvane/mapsmith_ast/summary.hpp"
#include "corvane/mapsmith_ast/walk.hpp"

namespace corvane::mapsmith_ast {

namespace {

bool is_symbol_ext(std::string_view ext) {
  return std::find(SYMBOL_EXTS.begin(), SYMBOL_EXTS.end(), ext) != SYMBOL_EXTS.end();
}

}  // namespace

AstGraph scan(const std::string& root, const mapsmith::ExistingNodes* existing_nodes, const Languages& langs,
              const GraphScannerProvider& graph_scanner, const mapsmith::OwnFiles* own) {
  using mapsmith::EdgeRecord;
  using mapsmith::Node;
  const mapsmith::ExistingNodes* prior = existing_nodes && !existing_nodes->empty() ? existing_nodes : nullptr;
  const std::string root_resolved = paths::resolve(root);

  AstGraph result;
  std::vector<Node>& nodes = result.graph.nodes;
  std::vector<EdgeRecord> edges;
  // Qualified: the argument types would also bring in the graph scanner's walk.
  const mapsmith::ProjectFiles walked = mapsmith_ast::walk_project(root, own);
  // Ids come as the graph scanner names them: each folder resolved once, not
  // each file's whole path component by component.
  mapsmith::ScanContext ids{root, root_resolved};
  for (std::size_t i = 0; i < walked.files.size(); ++i) {
    const std::string& path = walked.files[i].path;
    const files::ReadResult read = files::read_regular_file(path, MAX_FILE_BYTES);
    if (read.status != files::ReadStatus::Ok) continue;
    const std::string text = text::decode_file_bytes(read.bytes);
    const std::string file_id = ids.file_id(walked, i);
    const std::string ext = text::to_lower(paths::suffix(path));
    const std::string hash = md5::hex8(text);

    if (const mapsmith::PriorNode* prev = mapsmith::unchanged_prior(prior, file_id, hash)) {
      nodes.push_back(mapsmith::reused_file_node(*prev, file_id, ext, read.size, text, hash));
    } else {
      std::string summary = _make_summary(text, file_id, ext);
      Node node = mapsmith::new_file_node(file_id, ext, read.size, hash, std::move(summary), extract_keywords(text, ext));
      node.content = std::string(text::cp_prefix(text, MAX_CONTENT_CHARS));
      nodes.push_back(std::move(node));
    }

    const bool with_symbols = is_symbol_ext(ext);
    FileExtraction found = _extract_file(text, file_id, ext, with_symbols, langs, graph_scanner);
    edges.insert(edges.end(), std::make_move_iterator(found.imports.begin()),
                 std::make_move_iterator(found.imports.end()));
    if (with_symbols) mapsmith::_append_symbol_nodes(nodes, edges, std::move(found.symbols), file_id, ext);
  }

  std::vector<std::string> file_ids;
  for (const Node& n : nodes)
    if (n.kind == "file") file_ids.push_back(n.id);
  std::vector<EdgeRecord> peers = _structural_peer_edges(file_ids);
  edges.insert(edges.end(), std::make_move_iterator(peers.begin()), std::make_move_iterator(peers.end()));

  mapsmith::InfoGraph& g = result.graph;
  g.edges = mapsmith::dedupe_edges(edges);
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
