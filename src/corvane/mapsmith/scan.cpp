#include "corvane/mapsmith/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"
#include "corvane/mapsmith/keywords.hpp"
#include "corvane/mapsmith/prior_graph.hpp"
#include "corvane/mapsmith/relations.hpp"
#include "corvane/mapsmith/summary.hpp"
#include "corvane/mapsmith/symbols.hpp"
#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith {

bool is_symbol_ext(std::string_view ext) {
  return std::find(SYMBOL_EXTS.begin(), SYMBOL_EXTS.end(), ext) != SYMBOL_EXTS.end();
}

bool read_project_file(const std::string& path, std::string& text, int64_t& size) {
  if (files::read_regular_file_into(path, text, size, MAX_FILE_BYTES) != files::ReadStatus::Ok) return false;
  text::decode_file_bytes_in_place(text);
  return true;
}

std::string ScanContext::file_id(const std::string& path) const {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return rel_resolved_root(path, root_resolved);
  std::string folder = paths::parent(path);
  if (folder != dir) {
    dir_resolved = paths::resolve(folder);
    dir = std::move(folder);
  }
  return paths::relative(paths::join(dir_resolved, paths::name(path)), root_resolved);
}

void _append_symbol_nodes(std::vector<Node>& nodes, std::vector<EdgeRecord>& edges,
                          std::vector<SymbolRecord> syms, const std::string& file_id,
                          const std::string& ext) {
  for (auto& s : syms) {
    Node n;
    n.id = std::move(s.id);
    n.kind = "symbol";
    n.path = file_id;
    n.ext = ext;
    n.size = s.line_end - s.line_start + 1;
    n.keywords = std::move(s.keywords);
    n.symbol_type = std::move(s.symbol_type);
    n.name = std::move(s.name);
    n.line_start = s.line_start;
    n.line_end = s.line_end;
    n.body_hash = std::move(s.body_hash);
    n.confidence = std::move(s.confidence);
    n.exported = s.exported;
    edges.push_back({file_id, n.id, "contains"});
    nodes.push_back(std::move(n));
  }
}

Node reused_file_node(const PriorNode& prev, const std::string& file_id, const std::string& ext, int64_t size,
                      std::string_view text, const std::string& hash) {
  Node node;
  node.id = prev.id.value_or(file_id);
  node.kind = prev.kind.value_or("file");
  node.path = prev.path.value_or(file_id);
  node.ext = prev.ext.value_or(ext);
  node.size = prev.size.value_or(size);
  node.keywords = prev.keywords.value_or(std::vector<std::string>{});
  std::optional<std::string> content = prior_content(prev);
  node.content = content ? std::move(*content) : std::string(text::cp_prefix(text, MAX_CONTENT_CHARS));
  node.summary = prev.summary.value_or("");
  node.file_hash = hash;
  return node;
}

bool scan_file(const ScanContext& ctx, const std::string& path, std::vector<Node>& nodes,
               std::vector<EdgeRecord>& edges) {
  std::string& text = ctx.buffer;
  int64_t size = 0;
  if (!read_project_file(path, text, size)) return false;
  const std::string file_id = ctx.file_id(path);
  const std::string written_ext = paths::suffix(path);
  const std::string ext = text::to_lower(written_ext);
  const std::string hash = md5::hex8(text);

  const PriorNode* prev = nullptr;
  if (ctx.prior) {
    const auto it = ctx.prior->find(file_id);
    if (it != ctx.prior->end() && it->second.file_hash && *it->second.file_hash == hash) prev = &it->second;
  }

  Node node;
  if (prev) {
    node = reused_file_node(*prev, file_id, ext, size, text, hash);
  } else {
    node.summary = _make_summary(text, file_id, ext);
    node.id = file_id;
    node.kind = "file";
    node.path = file_id;
    node.ext = ext;
    node.size = size;
    node.keywords = extract_keywords(text, ext);
    node.content = std::string(text::cp_prefix(text, MAX_CONTENT_CHARS));
    node.file_hash = hash;
  }
  nodes.push_back(std::move(node));

  _parse_relations_into(file_id, written_ext, text, edges);
  if (is_symbol_ext(ext)) _append_symbol_nodes(nodes, edges, _extract_symbols_for_file(text, file_id, ext), file_id, ext);
  return true;
}

void scan_each_file(const std::string& root, const ExistingNodes* existing_nodes,
                    const std::function<void(std::vector<Node>& nodes, std::vector<EdgeRecord>& edges)>& each) {
  const std::vector<std::string> files = walk_files(root);
  const ScanContext ctx{root, paths::resolve(root),
                        existing_nodes && !existing_nodes->empty() ? existing_nodes : nullptr};
  std::vector<Node> nodes;
  std::vector<EdgeRecord> edges;
  for (const auto& path : files) {
    nodes.clear();
    edges.clear();
    if (scan_file(ctx, path, nodes, edges)) each(nodes, edges);
  }
}

InfoGraph scan(const std::string& root, const ExistingNodes* existing_nodes) {
  InfoGraph g;
  std::vector<EdgeRecord> edges;
  scan_each_file(root, existing_nodes, [&](std::vector<Node>& nodes, std::vector<EdgeRecord>& file_edges) {
    std::move(nodes.begin(), nodes.end(), std::back_inserter(g.nodes));
    std::move(file_edges.begin(), file_edges.end(), std::back_inserter(edges));
  });
  g.edges = dedupe_edges(std::move(edges));
  const auto symbols = std::count_if(g.nodes.begin(), g.nodes.end(), [](const Node& n) { return n.kind == "symbol"; });
  g.root = root;
  g.node_count = static_cast<int64_t>(g.nodes.size());
  g.edge_count = static_cast<int64_t>(g.edges.size());
  g.symbol_count = symbols;
  g.file_count = g.node_count - symbols;
  return g;
}

}  // namespace corvane::mapsmith
