#include "corvane/common/tree_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

namespace corvane::fswalk {

namespace {

bool is_dir_entry(const std::string& full, unsigned char d_type) {
  if (d_type == DT_DIR) return true;
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Walker {
  const FolderVisitor& visit;
  std::vector<std::pair<dev_t, ino_t>> chain;  // folders on the current descent

  void walk(const std::string& base, const std::string& rel) {
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) return;
    Listing listing;
    if (!list_dir(base, listing)) return;
    chain.push_back(id);
    if (visit(base, rel, listing))
      for (const auto& d : listing.dirs) walk(paths::join(base, d), rel.empty() ? d : rel + "/" + d);
    chain.pop_back();
  }
};

}  // namespace

bool list_dir(const std::string& dir, Listing& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!text::is_valid_utf8(n)) continue;
    std::string name(n);
    (is_dir_entry(dir + "/" + name, e->d_type) ? out.dirs : out.files).push_back(std::move(name));
  }
  ::closedir(d);
  return true;
}

bool link_leaves_root(const std::string& p, const std::string& root_resolved) {
  struct stat lst {};
  if (::lstat(p.c_str(), &lst) != 0) return true;
  return S_ISLNK(lst.st_mode) && !paths::is_within(paths::resolve(p), root_resolved);
}

bool is_project_file(const std::string& p, const std::string& root_resolved) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !link_leaves_root(p, root_resolved);
}

void walk_tree(const std::string& root, const FolderVisitor& visit) {
  Walker w{visit, {}};
  w.walk(root.empty() ? std::string(".") : root, "");
}

}  // namespace corvane::fswalk
