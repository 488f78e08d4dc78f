#include "corvane/bulwark/attention.hpp"

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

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

// Orders paths so that a folder is directly followed by everything below it:
// "/" sorts before every other byte.
struct FolderOrder {
  static int rank(char c) { return c == '/' ? -1 : static_cast<unsigned char>(c); }
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return rank(x) < rank(y); });
  }
};

// The length of the deepest folder that is or holds both of the absolute
// normal paths `a` and `b` ("/" has length 1).
std::size_t common_folder(const std::string& a, const std::string& b) {
  std::size_t c = 0;
  while (c < a.size() && c < b.size() && a[c] == b[c]) ++c;
  if (c == 0) return 0;
  const auto ends_there = [](const std::string& p, std::size_t i) { return i == p.size() || p[i] == '/'; };
  if (ends_there(a, c) && ends_there(b, c)) return c;
  const std::size_t slash = a.rfind('/', c - 1);
  return slash == 0 || slash == std::string::npos ? 1 : slash;
}

// The nearest data folder holding the action graph at or above the absolute
// normal path `root`, looking only at folders longer than `stop`. A folder
// that does not exist holds nothing, and every folder below a missing one is
// missing too: a halving search skips the part of a path that names nothing
// yet, so a path of many components costs a few lookups, not one per level.
std::optional<std::string> data_dir_above(const std::string& root, std::size_t stop) {
  std::vector<std::size_t> folders;  // lengths of the root and its ancestors, deepest first
  for (std::size_t len = root.size(); len > stop;) {
    folders.push_back(len);
    if (len == 1) break;
    const std::size_t slash = root.rfind('/', len - 1);
    if (slash == std::string::npos) break;
    len = slash == 0 ? 1 : slash;
  }
  const auto folder = [&](std::size_t len) { return root.substr(0, len); };
  const auto first = std::partition_point(folders.begin(), folders.end(),
                                          [&](std::size_t len) { return !files::exists(folder(len)); });
  for (auto it = first; it != folders.end(); ++it) {
    std::string data_dir = paths::join(folder(*it), DATA_DIR_NAME);
    if (files::exists(paths::join(data_dir, ACTION_GRAPH_FILE))) return data_dir;
  }
  return std::nullopt;
}

// The best `k` files of any range of positions, in logarithmic time: a
// segment tree whose nodes keep the best k files of the positions below
// them, best first. `better` orders files strictly.
template <class Better>
class BestInRange {
 public:
  BestInRange(const std::vector<std::size_t>& at_position, std::size_t k, Better better)
      : n_(at_position.size()), k_(k), better_(better), nodes_(2 * n_) {
    for (std::size_t i = 0; i < n_; ++i) nodes_[n_ + i] = {at_position[i]};
    for (std::size_t i = n_; i-- > 1;) nodes_[i] = merge(nodes_[2 * i], nodes_[2 * i + 1]);
  }

  std::vector<std::size_t> query(std::size_t from, std::size_t to) const {
    std::vector<std::size_t> best;
    for (from += n_, to += n_; from < to; from /= 2, to /= 2) {
      if (from % 2 == 1) best = merge(best, nodes_[from++]);
      if (to % 2 == 1) best = merge(best, nodes_[--to]);
    }
    return best;
  }

 private:
  std::vector<std::size_t> merge(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) const {
    std::vector<std::size_t> out;
    std::size_t i = 0, j = 0;
    while (out.size() < k_ && (i < a.size() || j < b.size()))
      out.push_back(j == b.size() || (i < a.size() && better_(a[i], b[j])) ? a[i++] : b[j++]);
    return out;
  }

  std::size_t n_;
  std::size_t k_;
  Better better_;
  std::vector<std::vector<std::size_t>> nodes_;
};

}  // namespace

bool within_path_limit(std::string_view target, std::string_view base) {
  if (target.size() >= PATH_MAX) return false;
  const std::optional<std::string> expanded = expand_home(target);
  return paths::join(base, expanded ? std::string_view(*expanded) : target).size() < PATH_MAX;
}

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
    if (!within_path_limit(t, base)) continue;
    if (const std::optional<std::string> expanded = expand_home(t))
      roots.push_back(paths::resolve(paths::join(base, *expanded)));
  }
  roots.push_back(paths::resolve(base));
  // Targets usually share their folders: each folder is tried once. A walk
  // stops at the deepest folder an earlier walk went through, which is the
  // one the root shares with its neighbours among the earlier roots.
  std::set<std::string, FolderOrder> walked;
  for (const std::string& root : roots) {
    const auto [at, fresh] = walked.insert(root);
    if (!fresh) continue;
    std::size_t stop = 0;
    if (at != walked.begin()) stop = common_folder(root, *std::prev(at));
    if (std::next(at) != walked.end()) stop = std::max(stop, common_folder(root, *std::next(at)));
    if (std::optional<std::string> hit = data_dir_above(root, stop)) return hit;
  }
  return std::nullopt;
}

std::string normalize(std::string_view raw, std::string_view base) {
  Resolver resolver;
  return normalize_with(resolver, raw, base).value_or(std::string(raw));
}

std::vector<AtRiskEntry> select_at_risk(const std::vector<std::string>& targets,
                                        const std::vector<FileAttention>& table, const std::string& project_root,
                                        std::string_view base, std::size_t limit) {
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
  const auto at_risk = [&](std::size_t f) { return files[f].record.score >= AT_RISK_SCORE; };

  // The list runs target by target, each target's own file first, then the
  // files below it in log order; it is sorted by score, ties kept in that
  // order. Only its head is wanted, and a target's entries in the head are
  // among that target's own best: so each target gives at most `limit` files
  // below it, found in a range of the files in path order, and no target
  // costs a pass over every file below it.
  const auto better = [&](std::size_t a, std::size_t b) {
    return files[a].record.score > files[b].record.score || (files[a].record.score == files[b].record.score && a < b);
  };
  std::vector<std::size_t> sorted;  // at-risk files in path order, made on the first folder target
  std::optional<BestInRange<decltype(better)>> best_below;
  auto below = [&](const std::string& folder) {
    if (!best_below) {
      for (std::size_t i = 0; i < files.size(); ++i)
        if (at_risk(i)) sorted.push_back(i);
      std::sort(sorted.begin(), sorted.end(),
                [&](std::size_t a, std::size_t b) { return files[a].path < files[b].path; });
      best_below.emplace(sorted, limit, better);
    }
    // Paths below the folder sort from "folder/" up to "folder0", '0' following '/'.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    const std::string after = prefix.substr(0, prefix.size() - 1) + "0";
    const auto position = [&](const std::string& p) {
      return static_cast<std::size_t>(
          std::lower_bound(sorted.begin(), sorted.end(), p,
                           [&](std::size_t i, const std::string& q) { return files[i].path < q; }) -
          sorted.begin());
    };
    return best_below->query(position(prefix), position(after));
  };

  struct Entry {
    double score;
    std::size_t target;
    bool below;  // a file below a folder target, after the target's own file
    std::size_t file;
  };
  std::vector<Entry> entries;
  std::vector<std::string> normalized(targets.size());
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const std::string& target = targets[t];
    if (!within_path_limit(target, base)) continue;
    const std::string& n = normalized[t] = normalize_with(resolver, target, base).value_or(target);
    if (const auto it = by_path.find(n); it != by_path.end() && at_risk(it->second))
      entries.push_back({files[it->second].record.score, t, false, it->second});
    if (!paths::is_absolute(n) || !files::is_directory(n)) continue;
    for (const std::size_t f : below(n)) entries.push_back({files[f].record.score, t, true, f});
  }
  const auto order = [](const Entry& a, const Entry& b) {
    return a.score > b.score ||
           (a.score == b.score && std::tie(a.target, a.below, a.file) < std::tie(b.target, b.below, b.file));
  };
  const std::size_t kept = std::min(limit, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(), order);
  entries.resize(kept);

  std::vector<AtRiskEntry> out;
  for (const Entry& e : entries) {
    const std::string& target = targets[e.target];
    // "src/" and "src" both show their files as "src/app.py"; "/" as "/app.py".
    std::string shown = e.below ? std::string(text::rstrip_chars(target, "/")) + "/" +
                                      paths::relative(files[e.file].path, normalized[e.target])
                                : target;
    const AttentionRecord& r = files[e.file].record;
    out.push_back({std::move(shown), r.score, r.reads, r.edits, r.last_ts});
  }
  return out;
}

}  // namespace corvane::bulwark
