#include "corvane/bulwark/attention.hpp"

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace corvane::bulwark {

namespace {

struct KindWeight {
  std::string_view kind;
  int weight;
  bool is_edit;
};

constexpr KindWeight KIND_WEIGHT[] = {
    {"read", 2, false},
    {"read_cache_hit", 1, false},
    {"register_edit", 8, true},
    {"edit_observation", 5, true},
};

const KindWeight* find_kind(std::string_view kind) {
  for (const KindWeight& k : KIND_WEIGHT)
    if (k.kind == kind) return &k;
  return nullptr;
}

// "~" and "~/..." name the home folder, "~user/..." that user's; nothing when
// the home folder cannot be told.
std::optional<std::string> expand_home(std::string_view p) {
  if (p.empty() || p[0] != '~') return std::string(p);
  const std::size_t slash = p.find('/');
  const std::string_view user = p.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : p.substr(slash);
  std::string home;
  if (user.empty()) {
    if (const char* h = std::getenv("HOME")) home = h;
  }
  if (home.empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::string buf(16384, '\0');
    const int rc = user.empty() ? getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)
                                : getpwnam_r(std::string(user).c_str(), &pw, buf.data(), buf.size(), &found);
    if (rc != 0 || !found || !pw.pw_dir) return std::nullopt;
    home = pw.pw_dir;
  }
  return home + std::string(rest);
}

// Resolves many paths that share folders with one full resolution per folder
// and one status call per file: the log names the same few folders over and
// over, and this runs before every tool call.
class Resolver {
 public:
  std::string resolve(std::string_view p) {
    const std::string abs = paths::absolute(p);
    const auto parts = paths::components(abs);
    if (parts.size() < 2 || std::find(parts.begin(), parts.end(), "..") != parts.end()) return paths::resolve(abs);
    const std::string folder_text = paths::parent(abs);
    auto it = folders_.find(folder_text);
    if (it == folders_.end()) it = folders_.emplace(folder_text, paths::resolve(folder_text)).first;
    std::string candidate = paths::join(it->second, parts.back());
    return files::is_symlink(candidate) ? paths::resolve(candidate) : candidate;
  }

 private:
  std::unordered_map<std::string, std::string> folders_;
};

std::optional<std::string> normalize_with(Resolver& resolver, std::string_view raw, std::string_view base) {
  const std::optional<std::string> expanded = expand_home(raw);
  if (!expanded) return std::nullopt;
  return resolver.resolve(paths::join(base, *expanded));
}

}  // namespace

int kind_weight(std::string_view kind) {
  const KindWeight* k = find_kind(kind);
  return k ? k->weight : 0;
}

std::vector<FileAttention> score_attention(const std::vector<ChatAction>& actions, int64_t now_ts) {
  std::vector<FileAttention> table;
  std::unordered_map<std::string, std::size_t> index;
  for (const ChatAction& a : actions) {
    const KindWeight* k = find_kind(a.kind);
    if (!k || a.file.empty()) continue;
    // Actions stamped in the future count as brand new; the difference is
    // taken in double so that no stamp can overflow it.
    const double age = a.ts < now_ts ? static_cast<double>(now_ts) - static_cast<double>(a.ts) : 0.0;
    const double decay = std::pow(2.0, -age / HALF_LIFE_SECONDS);
    const auto [it, fresh] = index.try_emplace(a.file, table.size());
    if (fresh) table.push_back({a.file, {}});
    AttentionRecord& r = table[it->second].record;
    r.score += k->weight * decay;
    ++(k->is_edit ? r.edits : r.reads);
    r.last_ts = std::max(r.last_ts, a.ts);
  }
  return table;
}

std::optional<std::string> find_data_dir(const std::vector<std::string>& targets,
                                         const std::optional<std::string>& kx_data_dir, std::string_view base) {
  if (kx_data_dir && !kx_data_dir->empty()) return *kx_data_dir;
  std::vector<std::string> roots;
  for (const std::string& t : targets) {
    if (const std::optional<std::string> expanded = expand_home(t))
      roots.push_back(paths::resolve(paths::join(base, *expanded)));
  }
  roots.push_back(paths::resolve(base));
  // Targets usually share their folders: each folder is tried once, and a
  // walk stops where an earlier one already went up without a hit.
  std::unordered_set<std::string> tried;
  for (const std::string& root : roots) {
    for (std::string folder = root; tried.insert(folder).second; folder = paths::parent(folder)) {
      const std::string data_dir = paths::join(folder, DATA_DIR_NAME);
      if (files::exists(paths::join(data_dir, ACTION_GRAPH_FILE))) return data_dir;
      if (folder == "/") break;
    }
  }
  return std::nullopt;
}

std::string normalize(std::string_view raw, std::string_view base) {
  Resolver resolver;
  return normalize_with(resolver, raw, base).value_or(std::string(raw));
}

std::vector<AtRiskEntry> select_at_risk(const std::vector<std::string>& targets,
                                        const std::vector<FileAttention>& table, const std::string& project_root,
                                        std::string_view base) {
  // One record per file on disk, whatever spellings the log used for it.
  struct Resolved {
    std::string path;
    AttentionRecord record;
  };
  Resolver resolver;
  std::vector<Resolved> files;
  std::unordered_map<std::string, std::size_t> by_path;
  for (const FileAttention& f : table) {
    std::string resolved = resolver.resolve(paths::join(project_root, f.file));
    const auto [it, fresh] = by_path.try_emplace(resolved, files.size());
    if (fresh) {
      files.push_back({std::move(resolved), f.record});
      continue;
    }
    AttentionRecord& r = files[it->second].record;
    r.score += f.record.score;
    r.reads += f.record.reads;
    r.edits += f.record.edits;
    r.last_ts = std::max(r.last_ts, f.record.last_ts);
  }

  // Files in path order, built on the first folder target, so that the files
  // below a folder are one range instead of a pass over every record.
  std::vector<std::size_t> sorted;
  auto below = [&](const std::string& folder) {
    if (sorted.empty()) {
      sorted.resize(files.size());
      for (std::size_t i = 0; i < files.size(); ++i) sorted[i] = i;
      std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) { return files[a].path < files[b].path; });
    }
    const std::string prefix = folder == "/" ? folder : folder + "/";
    std::vector<std::size_t> hits;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                               [&](std::size_t i, const std::string& p) { return files[i].path < p; });
    for (; it != sorted.end() && text::starts_with(files[*it].path, prefix); ++it) hits.push_back(*it);
    std::sort(hits.begin(), hits.end());  // log order
    return hits;
  };

  std::vector<AtRiskEntry> at_risk;
  auto add = [&](std::string shown, const AttentionRecord& r) {
    if (r.score >= AT_RISK_SCORE) at_risk.push_back({std::move(shown), r.score, r.reads, r.edits, r.last_ts});
  };
  for (const std::string& target : targets) {
    const std::string n = normalize_with(resolver, target, base).value_or(target);
    if (const auto it = by_path.find(n); it != by_path.end()) add(target, files[it->second].record);
    if (!paths::is_absolute(n) || !files::is_directory(n)) continue;
    // "src/" and "src" both show their files as "src/app.py"; "/" as "/app.py".
    const std::string_view shown_folder = text::rstrip_chars(target, "/");
    for (const std::size_t i : below(n))
      add(std::string(shown_folder) + "/" + paths::relative(files[i].path, n), files[i].record);
  }
  std::stable_sort(at_risk.begin(), at_risk.end(),
                   [](const AtRiskEntry& a, const AtRiskEntry& b) { return a.score > b.score; });
  return at_risk;
}

}  // namespace corvane::bulwark
