#include "corvane/mapsmith/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

namespace corvane::mapsmith {

namespace {

constexpr std::array<std::string_view, 24> kScannableExts = {
    ".go", ".py", ".js", ".jsx", ".ts", ".tsx", ".swift", ".rs", ".java", ".cs", ".rb", ".php",
    ".kt", ".kts", ".scala", ".c", ".cpp", ".h", ".hpp", ".json", ".yaml", ".yml", ".md", ".xaml"};

constexpr std::array<std::string_view, 5> kArtifactMarkers = {"classes", "libs", "generated", "tmp", "reports"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

struct Listing {
  std::vector<std::string> dirs;   // folders and links to folders
  std::vector<std::string> files;  // everything else, broken links included
};

bool is_dir_entry(const std::string& full, unsigned char d_type) {
  if (d_type == DT_DIR) return true;
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lists a folder in the file system's order; false when it cannot be listed.
bool list_dir(const std::string& dir, Listing& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Names that are not valid UTF-8 cannot become file ids; leave them out.
    if (!text::is_valid_utf8(n)) continue;
    std::string name(n);
    (is_dir_entry(dir + "/" + name, e->d_type) ? out.dirs : out.files).push_back(std::move(name));
  }
  ::closedir(d);
  return true;
}

struct Walker {
  std::string root_resolved;
  std::vector<std::pair<dev_t, ino_t>> chain;  // folders on the current descent
  std::vector<std::string> result;

  bool keep_dir(const std::string& base, const std::string& d) const {
    if (in(SKIP_DIRS, d)) return false;
    const std::string p = paths::join(base, d);
    if (in(_CONDITIONAL_SKIP, d)) {
      Listing inner;
      if (list_dir(p, inner))
        for (const auto& sub : inner.dirs)
          if (in(kArtifactMarkers, sub)) return false;
    }
    struct stat lst {};
    if (::lstat(p.c_str(), &lst) != 0) return false;
    if (S_ISLNK(lst.st_mode)) {
      const std::string target = paths::resolve(p);
      if (!paths::is_within(target, root_resolved)) return false;
    }
    return true;
  }

  // A file link is listed only when its target lies inside the project.
  bool keep_file(const std::string& p) const {
    struct stat lst {};
    if (::lstat(p.c_str(), &lst) != 0) return false;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (S_ISLNK(lst.st_mode) && !paths::is_within(paths::resolve(p), root_resolved)) return false;
    return true;
  }

  void walk(const std::string& base) {
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) return;  // a link cycle
    Listing listing;
    if (!list_dir(base, listing)) return;
    chain.push_back(id);
    std::vector<std::string> subdirs;
    for (const auto& d : listing.dirs)
      if (keep_dir(base, d)) subdirs.push_back(d);
    std::vector<const std::string*> collected;
    for (const auto& f : listing.files)
      if (should_scan(f)) collected.push_back(&f);
    if (collected.size() > _DIR_DENSITY_CAP) {
      chain.pop_back();
      return;
    }
    for (const std::string* f : collected) {
      std::string p = paths::join(base, *f);
      if (keep_file(p)) result.push_back(std::move(p));
    }
    for (const auto& d : subdirs) walk(paths::join(base, d));
    chain.pop_back();
  }
};

}  // namespace

bool should_scan(std::string_view path) {
  if (text::contains(path, "/venv/") || text::contains(path, "/.venv/")) return false;
  const std::string ext = text::to_lower(paths::suffix(path));
  return in(kScannableExts, ext);
}

std::vector<std::string> walk_files(const std::string& root) {
  Walker w;
  w.root_resolved = paths::resolve(root);
  w.walk(root.empty() ? std::string(".") : root);
  return std::move(w.result);
}

}  // namespace corvane::mapsmith
