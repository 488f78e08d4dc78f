#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "corvane/common/parallel.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/satchel/satchel.hpp"
#include "corvane/kx/retrieve.hpp"
#include "corvane/kx/values.hpp"
#include "corvane/satchel/values.hpp"

namespace corvane::satchel {

namespace {

const ordered_json kEmptyObject = ordered_json::object();

std::string base_file(const std::string& id) {
  const std::size_t at = id.find("::");
  return at == std::string::npos ? id : id.substr(0, at);
}

// Fence word for a file: from the text after the last "." of its base name.
std::string fence_word(const std::string& file) {
  const std::string name = base_name(file);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  static const std::array<std::pair<const char*, const char*>, 6> kLang = {
      {{"py", "python"}, {"ts", "typescript"}, {"tsx", "tsx"}, {"js", "javascript"}, {"jsx", "jsx"}, {"go", "go"}}};
  for (const auto& [e, word] : kLang)
    if (ext == e) return word;
  return ext;
}

std::optional<int64_t> as_int(const ordered_json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<int64_t>();
}

// A two-element "lines" value of whole numbers, or nothing.
std::optional<std::pair<int64_t, int64_t>> line_pair(const ordered_json& fn) {
  const ordered_json* lines = member(fn, "lines");
  if (!lines || !lines->is_array() || lines->size() != 2) return std::nullopt;
  const auto a = as_int(&(*lines)[0]);
  const auto b = as_int(&(*lines)[1]);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// The graph's nodes as the packer reads them: a list of values, or a loaded
// graph whose nodes become values only when read, so that a pack over a
// million-node graph builds the few it shows and no more.
class PackNodes {
 public:
  explicit PackNodes(const ordered_json& list) : list_(&list) {}
  explicit PackNodes(const kx::Graph& graph) : graph_(&graph) {}

  std::size_t size() const { return graph_ ? graph_->node_count() : list_->size(); }

  // Node `i` without its "content"; a loaded graph's is built on first read.
  const ordered_json& at(std::size_t i) const {
    if (!graph_) return (*list_)[i];
    auto [it, added] = built_.try_emplace(i);
    if (added) it->second = graph_->node(i, false);
    return it->second;
  }

  // What the index reads of node `i`: its "id" when that is a text, and its
  // "path" when "kind" is the text "symbol" and "path" is a text. A loaded
  // graph answers from the fields it noted, but for a path written with
  // escapes, which stays undecided (`path_escaped`) until decode_path.
  struct Keys {
    std::optional<std::string_view> id, symbol_path;
    bool path_escaped = false;
  };
  Keys keys(std::size_t i) const {
    Keys k;
    if (graph_) {
      const kx::NodeFields& f = graph_->node_fields()[i];
      if (f.id.is_string) k.id = f.id.text;
      if (f.kind.is_string && f.kind.text == "symbol" && f.path.is_string) {
        if (f.path_escaped) k.path_escaped = true;
        else k.symbol_path = f.path.text;
      }
      return k;
    }
    const ordered_json& node = (*list_)[i];
    if (const ordered_json* id = member(node, "id"); id && id->is_string()) k.id = id->get_ref<const std::string&>();
    const ordered_json* kind = member(node, "kind");
    const ordered_json* path = member(node, "path");
    if (kind && kind->is_string() && *kind == "symbol" && path && path->is_string())
      k.symbol_path = path->get_ref<const std::string&>();
    return k;
  }

  // The decoded "path" of a symbol node whose keys left it undecided. The
  // node is built for it but not kept: a project may hold many such paths.
  std::optional<std::string> decode_path(std::size_t i) const {
    const ordered_json node = graph_->node(i, false);
    const ordered_json* path = member(node, "path");
    if (!path || !path->is_string()) return std::nullopt;
    return path->get<std::string>();
  }

 private:
  const ordered_json* list_ = nullptr;
  const kx::Graph* graph_ = nullptr;
  mutable std::unordered_map<std::size_t, ordered_json> built_;  // stable references
};

// The texts a pack will look nodes up by (chosen ids and their files), each
// given a slot; a node whose id or path is none of them is passed over after
// a length check, so that nothing is kept per node of the graph.
class WantedTexts {
 public:
  explicit WantedTexts(const std::vector<std::string>& ids) {
    for (const auto& id : ids)
      for (std::string text : {id, base_file(id)}) {
        if (slot_of_.count(text)) continue;
        if (text.size() >= length_seen_.size()) length_seen_.resize(text.size() + 1, false);
        length_seen_[text.size()] = true;
        texts_.push_back(std::move(text));
        slot_of_.emplace(texts_.back(), texts_.size() - 1);
      }
  }
  std::size_t size() const { return texts_.size(); }
  std::optional<std::size_t> slot(std::string_view text) const {
    if (text.size() >= length_seen_.size() || !length_seen_[text.size()]) return std::nullopt;
    const auto it = slot_of_.find(text);
    if (it == slot_of_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::deque<std::string> texts_;  // stable: the map's keys view them
  std::unordered_map<std::string_view, std::size_t> slot_of_;
  std::vector<bool> length_seen_;
};

// The graph's nodes by file, for the texts a pack asks about, made in one
// pass over them: a pack may name hundreds of files, and a search of every
// node per file would grow with both. The pass is split between cores; each
// part's finds are put together in graph order.
class NodeIndex {
 public:
  NodeIndex(const PackNodes& nodes, const WantedTexts& wanted)
      : wanted_(wanted), first_by_id_(wanted.size()), symbols_by_path_(wanted.size()) {
    struct Symbol {
      std::size_t node;
      std::optional<std::size_t> slot;  // nothing: a path to decode first
    };
    struct Part {
      std::vector<std::optional<std::size_t>> first;
      std::vector<Symbol> symbols;  // in graph order
    };
    const std::size_t n = nodes.size();
    const std::size_t parts = std::max<std::size_t>(1, std::min(parallel::thread_count(), n / kMinPart));
    std::vector<Part> found(parts);
    parallel::for_each_part(parts, [&](std::size_t k) {
      Part& part = found[k];
      part.first.resize(wanted.size());
      for (std::size_t i = parallel::part_begin(n, parts, k); i < parallel::part_end(n, parts, k); ++i) {
        const PackNodes::Keys keys = nodes.keys(i);
        if (keys.id)
          if (const auto slot = wanted.slot(*keys.id); slot && !part.first[*slot]) part.first[*slot] = i;
        if (keys.path_escaped) part.symbols.push_back({i, std::nullopt});
        else if (keys.symbol_path)
          if (const auto slot = wanted.slot(*keys.symbol_path)) part.symbols.push_back({i, slot});
      }
    });
    // Escaped paths are decoded here, on the calling thread, as every node
    // value the pack builds is.
    for (const Part& part : found) {
      for (std::size_t s = 0; s < wanted.size(); ++s)
        if (!first_by_id_[s]) first_by_id_[s] = part.first[s];
      for (const Symbol& sym : part.symbols)
        if (const auto slot = sym.slot ? sym.slot : decoded_slot(nodes, wanted, sym.node))
          symbols_by_path_[*slot].push_back(sym.node);
    }
  }

  // The first node whose id is one of the two texts.
  std::optional<std::size_t> first_with_id(const std::string& a, const std::string& b) const {
    std::optional<std::size_t> found;
    for (const std::string* id : {&a, &b}) {
      const auto slot = wanted_.slot(*id);
      if (const auto at = slot ? first_by_id_[*slot] : std::nullopt; at && (!found || *at < *found)) found = at;
    }
    return found;
  }

  // The symbol nodes whose "path" is `file`, in graph order.
  const std::vector<std::size_t>& symbols_of(const std::string& file) const {
    static const std::vector<std::size_t> kNone;
    const auto slot = wanted_.slot(file);
    return slot ? symbols_by_path_[*slot] : kNone;
  }

 private:
  static std::optional<std::size_t> decoded_slot(const PackNodes& nodes, const WantedTexts& wanted, std::size_t i) {
    const auto path = nodes.decode_path(i);
    return path ? wanted.slot(*path) : std::nullopt;
  }

  // Below this many nodes a part costs more to start than to read.
  static constexpr std::size_t kMinPart = 16384;

  const WantedTexts& wanted_;
  std::vector<std::optional<std::size_t>> first_by_id_;
  std::vector<std::vector<std::size_t>> symbols_by_path_;
};

std::string text_or(const ordered_json* v, const std::string& fallback) { return v ? kx::as_text(*v) : fallback; }

struct Packer {
  const ordered_json& summaries;
  const PackNodes& nodes;
  const WantedTexts& wanted;
  std::optional<NodeIndex>& index_slot;

  // Built on first need: packs whose summaries cover every file never read the nodes.
  const NodeIndex& index() const {
    if (!index_slot) index_slot.emplace(nodes, wanted);
    return *index_slot;
  }

  // A file's summary, or an empty mapping when it has none or cannot be rendered.
  const ordered_json& summary_of(const std::string& file) const {
    const ordered_json* s = member(summaries, file.c_str());
    if (!s || !s->is_object()) return kEmptyObject;
    try {
      expand_summary(*s);
    } catch (const std::exception&) {
      return kEmptyObject;  // one malformed entry from an outside producer must not sink the pack
    }
    return *s;
  }

  std::string relevant_entry(const std::string& id) const {
    const std::string base = base_file(id);
    const ordered_json& summary = summary_of(base);
    const std::string expansion = summary.empty() ? "" : expand_summary(summary);
    if (!expansion.empty()) {
      std::string out = "- **`" + id + "`**";
      for (const auto& line : text::split(expansion, "\n")) out += "\n  " + std::string(line);
      return out;
    }
    if (const auto at = index().first_with_id(id, base)) {
      const ordered_json* s = member(nodes.at(*at), "summary");
      const std::string fallback = is_empty(s) ? "" : std::string(text::cp_prefix(kx::as_text(*s), 300));
      return fallback.empty() ? "- **`" + id + "`**" : "- **`" + id + "`**: " + fallback;
    }
    return "- **`" + id + "`**";
  }

  std::vector<SymbolRange> code_symbols(const std::string& file) const {
    std::vector<SymbolRange> out;
    const ordered_json* functions = member(summary_of(file), "functions");
    if (functions && functions->is_object() && !functions->empty()) {
      std::size_t taken = 0;
      for (auto it = functions->begin(); it != functions->end() && taken < 3; ++it, ++taken) {
        if (it.key().empty() || !it.value().is_object()) continue;
        if (const auto lines = line_pair(it.value())) out.push_back({it.key(), lines->first, lines->second});
      }
      return out;
    }
    for (const std::size_t at : index().symbols_of(file)) {
      const ordered_json& node = nodes.at(at);
      SymbolRange r{text_or(member(node, "name"), ""), as_int(member(node, "line_start")).value_or(0),
                    as_int(member(node, "line_end")).value_or(20)};
      auto same = std::find_if(out.begin(), out.end(), [&](const SymbolRange& s) { return s.name == r.name; });
      if (same != out.end()) *same = std::move(r);
      else out.push_back(std::move(r));
      if (out.size() >= 3) break;
    }
    return out;
  }

  void read_lines(const std::string& file, int64_t max_reads, int64_t& added, std::vector<std::string>& lines) const {
    const ordered_json& summary = summary_of(file);
    const ordered_json* functions = member(summary, "functions");
    auto shown = [](int64_t v) { return v >= 0 ? v + 1 : v; };
    if (!is_empty(functions)) {
      if (!functions->is_object()) return;
      std::size_t taken = 0;
      for (auto it = functions->begin(); it != functions->end() && taken < 3; ++it, ++taken) {
        if (added >= max_reads) return;
        if (it.key().empty() || !it.value().is_object()) continue;
        const auto range = line_pair(it.value());
        if (!range || (range->first == 0 && range->second == 0)) continue;
        std::string line = "- `" + file + "` lines " + std::to_string(shown(range->first)) + "-" +
                           std::to_string(shown(range->second)) + ": `" + it.key() + "()`";
        const ordered_json* desc = member(it.value(), "description");
        if (!is_empty(desc)) line += " -- " + kx::as_text(*desc);
        lines.push_back(std::move(line));
        ++added;
      }
      return;
    }
    for (const std::size_t at : index().symbols_of(file)) {
      if (added >= max_reads) return;
      const ordered_json& node = nodes.at(at);
      const int64_t start = as_int(member(node, "line_start")).value_or(0) + 1;
      const auto end_raw = as_int(member(node, "line_end"));
      const int64_t end = (end_raw ? *end_raw : start) + 1;
      lines.push_back("- `" + file + "` lines " + std::to_string(start) + "-" + std::to_string(end) + ": `" +
                      text_or(member(node, "name"), "unknown") + "()`");
      ++added;
    }
  }
};

}  // namespace

int64_t estimate_tokens(std::string_view text) {
  const std::size_t n = text::cp_length(text);
  if (n == 0) return 0;
  return static_cast<int64_t>(std::ceil(static_cast<double>(n) / 3.2));
}

std::string entry_file_id(const ordered_json& entry) {
  if (!entry.is_object()) return kx::as_text(entry);
  const ordered_json* id = member(entry, "id");
  return id ? kx::as_text(*id) : "";
}

std::string base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

std::string pack_nodes(const kx::RetrieveResult& result, const ordered_json& summaries, const PackNodes& nodes,
                       const std::string& project_root, const PackOptions& opt) {
  if (!summaries.is_object()) throw std::invalid_argument("summaries must be a mapping");
  const auto& files = result.files;
  const auto& edges = result.edges;

  std::vector<std::string> file_ids;
  const std::size_t n_files = kx::first_n_count(opt.max_files, files.size());
  for (std::size_t i = 0; i < n_files; ++i)
    if (std::string id = entry_file_id(files[i]); !id.empty()) file_ids.push_back(std::move(id));
  const std::unordered_set<std::string> chosen(file_ids.begin(), file_ids.end());
  const WantedTexts wanted(file_ids);
  std::optional<NodeIndex> index;
  const Packer packer{summaries, nodes, wanted, index};

  std::vector<std::string> relevant = {"### Relevant Files"};
  for (const auto& id : file_ids) relevant.push_back(packer.relevant_entry(id));
  const std::string header = "## Project Context (auto-generated by KXC v3.8.37)\n";
  std::vector<std::string> sections = {header, join(relevant, "\n")};
  int64_t remaining = opt.token_budget - estimate_tokens(header) - estimate_tokens(sections[1]);

  if (remaining > 400) {
    const int64_t code_budget =
        std::min(remaining, static_cast<int64_t>(std::trunc(static_cast<double>(opt.token_budget) * 0.45)));
    const std::string heading = "### Key Code (pre-loaded)";
    std::vector<std::string> parts = {heading};
    int64_t used = estimate_tokens(heading);
    const std::size_t n = kx::first_n_count(4, file_ids.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (code_budget - used < 200) break;
      const std::string base = base_file(file_ids[i]);
      const std::vector<SymbolRange> symbols = packer.code_symbols(base);
      if (symbols.empty()) continue;
      const std::string excerpt = read_symbol_content(project_root, base, symbols, 80);
      if (excerpt.empty()) continue;
      const std::string word = fence_word(base);
      const std::string block = "```" + word + "\n" + excerpt + "\n```";
      const int64_t block_tokens = estimate_tokens(block);
      if (used + block_tokens > code_budget) {
        const auto char_budget = static_cast<std::size_t>(std::trunc(static_cast<double>(code_budget - used) * 3.2));
        std::string_view kept = text::cp_prefix(excerpt, char_budget);
        if (const std::size_t nl = kept.rfind('\n'); nl != std::string_view::npos) kept = kept.substr(0, nl);
        parts.push_back("```" + word + "\n" + std::string(kept) + "\n# ... truncated\n```");
        break;
      }
      parts.push_back(block);
      used += block_tokens;
    }
    if (parts.size() > 1) {
      sections.push_back(join(parts, "\n"));
      remaining -= estimate_tokens(sections.back());
    }
  }

  if (remaining > 200) {
    std::vector<std::string> lines = {"### Recommended Reads"};
    int64_t added = 0;
    for (const auto& id : file_ids) {
      if (added >= opt.max_read_targets) break;
      packer.read_lines(base_file(id), opt.max_read_targets, added, lines);
    }
    if (added > 0) {
      sections.push_back(join(lines, "\n"));
      remaining -= estimate_tokens(sections.back());
    }
  }

  if (remaining > 150) {
    static const std::array<std::string_view, 7> kRelevantRels = {"imports",    "calls",    "extends",   "implements",
                                                                  "requires",   "contains", "references"};
    std::vector<std::string> lines = {"### Key Relationships"};
    int64_t count = 0;
    for (const auto& edge : edges) {
      if (count >= 10) break;
      const std::string from = text_or(member(edge, "from"), "");
      const std::string to = text_or(member(edge, "to"), "");
      const std::string rel = text_or(member(edge, "rel"), "");
      if (!chosen.count(from) && !chosen.count(to)) continue;
      if (std::find(kRelevantRels.begin(), kRelevantRels.end(), rel) == kRelevantRels.end()) continue;
      lines.push_back("- `" + base_name(from) + "` --" + rel + "--> `" + base_name(to) + "`");
      ++count;
    }
    if (count > 0) sections.push_back(join(lines, "\n"));
  }
  return join(sections, "\n\n");
}

}  // namespace

std::string pack(const kx::RetrieveResult& result, const ordered_json& summaries, const kx::Graph& graph,
                 const std::string& project_root, const PackOptions& options) {
  // Nodes are built one by one as the pack reads them; a graph with a node
  // that could not be built still fails here, before anything else is
  // checked, as when every node was built up front.
  graph.check_lists();
  graph.check_node_texts();
  return pack_nodes(result, summaries, PackNodes(graph), project_root, options);
}

std::string pack(const kx::RetrieveResult& result, const ordered_json& summaries, const ordered_json& graph,
                 const std::string& project_root, const PackOptions& options) {
  if (!graph.is_object()) throw std::invalid_argument("graph must be a mapping");
  const ordered_json* nodes = member(graph, "nodes");
  static const ordered_json kNoNodes = ordered_json::array();
  return pack_nodes(result, summaries, PackNodes(nodes && nodes->is_array() ? *nodes : kNoNodes), project_root,
                    options);
}

}  // namespace corvane::satchel
