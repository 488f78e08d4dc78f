#include "corvane/mapsmith/scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/parallel.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/graph_format/file_node.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/graph_format/prior_graph.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith {

bool read_project_file_at(int dir_fd, const char* name, std::string& text, int64_t& size) {
  if (files::read_regular_file_at(dir_fd, name, text, size, MAX_FILE_BYTES) != files::ReadStatus::Ok) return false;
  text::decode_file_bytes_in_place(text);
  return true;
}

std::string ScanContext::file_id(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return rel_resolved_root(path, root_resolved);
  std::string folder = paths::parent(path);
  if (folder != dir) {
    dir_resolved = paths::resolve(folder);
    dir = std::move(folder);
  }
  return paths::relative(paths::join(dir_resolved, paths::name(path)), root_resolved);
}

std::string ScanContext::file_id(const ProjectFiles& walked, std::size_t i) {
  const WalkedFile& f = walked.files[i];
  const WalkedFolder& folder = walked.folders[f.folder];
  if (!f.plain || !folder.plain) return file_id(f.path);
  const std::string_view name = f.name();
  if (folder.rel.empty()) return std::string(name);
  std::string id;
  id.reserve(folder.rel.size() + 1 + name.size());
  id.append(folder.rel).append(1, '/').append(name);
  return id;
}

ScanContext::HeldFolder::~HeldFolder() {
  if (fd >= 0) ::close(fd);
}

int ScanContext::folder_fd(const WalkedFolder& folder) {
  if (held.fd < 0 || held.path != folder.path) {
    if (held.fd >= 0) ::close(held.fd);
    // A folder that cannot be opened leaves its files to be opened by path,
    // which then fails or succeeds as it always did.
    held.fd = ::open(folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    held.path = folder.path;
  }
  return held.fd;
}

void append_symbol_nodes(std::vector<Node>& nodes, std::vector<EdgeRecord>& edges, std::vector<SymbolRecord> syms,
                         const std::string& file_id, const std::string& ext) {
  for (auto& s : syms) {
    Node n;
    n.id = std::move(s.id);
    n.kind = "symbol";
    n.path = file_id;
    n.ext = ext;
    n.size = s.line_end - s.line_start + 1;
    n.keywords = std::move(s.keywords);
#define MESHLORE_NODE_EACH_X(name, type) n.name = std::move(s.name);
    MESHLORE_NODE_SYMBOL_FIELDS
#undef MESHLORE_NODE_EACH_X
    edges.push_back({file_id, n.id, "contains"});
    nodes.push_back(std::move(n));
  }
}

Node reused_file_node(const PriorNode& prev, Node node, std::string_view text) {
#define MESHLORE_NODE_EACH_X(name, type) \
  if (prev.name) node.name = *prev.name;
  MESHLORE_NODE_COMMON_FIELDS
  MESHLORE_NODE_FILE_FIELDS
#undef MESHLORE_NODE_EACH_X
  // A content still in the previous graph is read from there; a node that
  // holds none has the text's.
  if (prev.content_source) node.content = *prior_content(prev);
  else if (!prev.content) node.content.assign(text::cp_prefix(text, MAX_CONTENT_CHARS));
  return node;
}

void ScannedFile::append_to(std::vector<Node>& nodes, std::vector<EdgeRecord>& edges) {
  nodes.push_back(std::move(file));
  std::move(relations.begin(), relations.end(), std::back_inserter(edges));
  append_symbol_nodes(nodes, edges, std::move(symbols), id, ext);
}

namespace {

// The work on a file already read into ctx.buffer. The buffer's storage may
// move into the file node's content; the caller gets it back through
// recycle_buffer once the file has been handed on.
void scan_text(ScanContext& ctx, std::string file_id, std::string_view written_ext, int64_t size,
               ScannedFile& out) {
  std::string& text = ctx.buffer;
  out.id = std::move(file_id);
  out.ext = text::to_lower(written_ext);
  const std::string& id = out.id;
  const std::string& ext = out.ext;
  const std::string hash = md5::hex8(text);

  const PriorNode* prev = unchanged_prior(ctx.prior, id, hash);

  // What a C-family text declares, found once for the summary, the keywords
  // and the symbols, on the first look.
  decl::CFile c_file(text);
  out.file = new_file_node(id, ext, size, hash);
  if (prev) {
    out.file = reused_file_node(*prev, std::move(out.file), text);
  } else {
    out.file.summary = make_summary(text, id, ext, c_file);
    out.file.keywords = extract_keywords(text, ext, c_file);
  }

  out.relations.clear();
  parse_relations_into(id, written_ext, text, out.relations);
  // The last file's records are filled again by this file's extractor.
  recycle_symbols(std::move(out.symbols));
  if (is_symbol_ext(ext)) out.symbols = extract_symbols_for_file(text, id, ext, c_file);

  if (!prev) {
    // A file whose whole text is its content gives the read buffer to the
    // node instead of a copy, unless the buffer is far larger than the text
    // (kept from a larger file) and the node would hold on to that.
    const std::string_view kept = text::cp_prefix(text, MAX_CONTENT_CHARS);
    if (kept.size() == text.size() && text.capacity() <= 2 * text.size() + 64)
      out.file.content = std::move(text);
    else
      out.file.content.assign(kept);
  }
}

// Takes back a read buffer a file node's content was given, once the file has
// been handed on (its content may have been moved out since).
void recycle_buffer(ScanContext& ctx, ScannedFile& file) {
  if (file.file.content.capacity() > ctx.buffer.capacity()) ctx.buffer.swap(file.file.content);
}

}  // namespace

bool scan_file(ScanContext& ctx, const ProjectFiles& walked, std::size_t i, ScannedFile& out) {
  const WalkedFile& f = walked.files[i];
  const int dir_fd = ctx.folder_fd(walked.folders[f.folder]);
  int64_t size = 0;
  const char* name = dir_fd >= 0 ? f.path.c_str() + f.name_at : f.path.c_str();
  if (!read_project_file_at(dir_fd >= 0 ? dir_fd : AT_FDCWD, name, ctx.buffer, size)) return false;
  scan_text(ctx, ctx.file_id(walked, i), paths::suffix(f.name()), size, out);
  return true;
}

std::vector<std::unique_ptr<ScanContext>> reader_contexts(std::size_t readers, const std::string& root,
                                                          const std::string& root_resolved,
                                                          const ExistingNodes* prior) {
  std::vector<std::unique_ptr<ScanContext>> contexts;
  for (std::size_t r = 0; r < readers; ++r) {
    auto& ctx = contexts.emplace_back(std::make_unique<ScanContext>());
    ctx->root = root;
    ctx->root_resolved = root_resolved;
    ctx->prior = prior;
  }
  return contexts;
}

ProjectScan::ProjectScan(const std::string& root, const ExistingNodes* existing_nodes, const OwnFiles* own,
                         ProjectFiles* walked)
    : walked_(walked ? std::move(*walked) : walk_project(root, own)) {
  const std::string root_resolved = paths::resolve(root);
  const ExistingNodes* prior = existing_nodes && !existing_nodes->empty() ? existing_nodes : nullptr;
  const std::size_t readers = std::max<std::size_t>(1, std::min(parallel::thread_count(), walked_.files.size()));
  contexts_ = reader_contexts(readers, root, root_resolved, prior);
}

ProjectScan::~ProjectScan() = default;

bool ProjectScan::scan(std::size_t reader, std::size_t i, ScannedFile& out) {
  ScanContext& ctx = *contexts_[reader];
  recycle_buffer(ctx, out);
  return scan_file(ctx, walked_, i, out);
}

void scan_each_file(const std::string& root, const ExistingNodes* existing_nodes,
                    const std::function<void(ScannedFile& file)>& each, const OwnFiles* own) {
  struct Nothing {};
  scan_each_file<Nothing>(root, existing_nodes, {}, [&](ScannedFile& file, Nothing&) { each(file); }, own);
}

InfoGraph scan(const std::string& root, const ExistingNodes* existing_nodes, const OwnFiles* own) {
  InfoGraph g;
  std::vector<EdgeRecord> edges;
  scan_each_file(root, existing_nodes, [&](ScannedFile& file) { file.append_to(g.nodes, edges); }, own);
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
