#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "corvane/common/text.hpp"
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
  const std::string name = _basename(file);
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

// The graph's nodes by file, made in one pass over them: a pack may name
// hundreds of files, and a search of every node per file would grow with both.
class NodeIndex {
 public:
  explicit NodeIndex(const ordered_json& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const ordered_json& node = nodes[i];
      if (const ordered_json* id = member(node, "id"); id && id->is_string())
        first_by_id_.try_emplace(id->get_ref<const std::string&>(), i);
      const ordered_json* kind = member(node, "kind");
      const ordered_json* path = member(node, "path");
      if (kind && kind->is_string() && *kind == "symbol" && path && path->is_string())
        symbols_by_path_[path->get_ref<const std::string&>()].push_back(i);
    }
  }

  // The first node whose id is one of the two texts.
  std::optional<std::size_t> first_with_id(const std::string& a, const std::string& b) const {
    std::optional<std::size_t> found;
    for (const std::string* id : {&a, &b})
      if (const auto it = first_by_id_.find(*id); it != first_by_id_.end() && (!found || it->second < *found))
        found = it->second;
    return found;
  }

  // The symbol nodes whose "path" is `file`, in graph order.
  const std::vector<std::size_t>& symbols_of(const std::string& file) const {
    static const std::vector<std::size_t> kNone;
    const auto it = symbols_by_path_.find(file);
    return it == symbols_by_path_.end() ? kNone : it->second;
  }

 private:
  // Keys view the nodes' own texts, which outlive the index.
  std::unordered_map<std::string_view, std::size_t> first_by_id_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> symbols_by_path_;
};

std::string text_or(const ordered_json* v, const std::string& fallback) { return v ? kx::as_text(*v) : fallback; }

struct Packer {
  const ordered_json& summaries;
  const ordered_json& nodes;
  const std::string& project_root;
  std::optional<NodeIndex>& index_slot;

  // Built on first need: packs whose summaries cover every file never read the nodes.
  const NodeIndex& index() const {
    if (!index_slot) index_slot.emplace(nodes);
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
      const ordered_json* s = member(nodes[*at], "summary");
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
      const ordered_json& node = nodes[at];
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
      const ordered_json& node = nodes[at];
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

std::string _file_id(const ordered_json& entry) {
  if (!entry.is_object()) return kx::as_text(entry);
  const ordered_json* id = member(entry, "id");
  return id ? kx::as_text(*id) : "";
}

std::string _basename(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

std::string pack_nodes(const kx::RetrieveResult& result, const ordered_json& summaries, const ordered_json& nodes,
                       const std::string& project_root, const PackOptions& opt) {
  if (!summaries.is_object()) throw std::invalid_argument("summaries must be a mapping");
  const auto& files = result.files;
  const auto& edges = result.edges;
  std::optional<NodeIndex> index;
  const Packer packer{summaries, nodes, project_root, index};

  std::vector<std::string> file_ids;
  const std::size_t n_files = kx::first_n_count(opt.max_files, files.size());
  for (std::size_t i = 0; i < n_files; ++i)
    if (std::string id = _file_id(files[i]); !id.empty()) file_ids.push_back(std::move(id));
  const std::unordered_set<std::string> chosen(file_ids.begin(), file_ids.end());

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
      lines.push_back("- `" + _basename(from) + "` --" + rel + "--> `" + _basename(to) + "`");
      ++count;
    }
    if (count > 0) sections.push_back(join(lines, "\n"));
  }
  return join(sections, "\n\n");
}

}  // namespace

std::string pack(const kx::RetrieveResult& result, const ordered_json& summaries, const kx::Graph& graph,
                 const std::string& project_root, const PackOptions& options) {
  return pack_nodes(result, summaries, graph.nodes(), project_root, options);
}

std::string pack(const kx::RetrieveResult& result, const ordered_json& summaries, const ordered_json& graph,
                 const std::string& project_root, const PackOptions& options) {
  if (!graph.is_object()) throw std::invalid_argument("graph must be a mapping");
  const ordered_json* nodes = member(graph, "nodes");
  static const ordered_json kNoNodes = ordered_json::array();
  return pack_nodes(result, summaries, nodes && nodes->is_array() ? *nodes : kNoNodes, project_root, options);
}

}  // namespace corvane::satchel
