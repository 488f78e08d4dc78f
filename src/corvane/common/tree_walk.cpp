#include "corvane/common/tree_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

namespace corvane::fswalk {

namespace {

// Reads the entries of an open folder. Only links and entries of unknown
// type need a status call, made relative to the folder to spare a walk of
// the whole path.
void read_entries(DIR* d, Listing& out) {
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!text::is_valid_utf8(n)) continue;
    std::string name(n);
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type != DT_DIR && e->d_type != DT_REG) {
      out.unsure.insert(name);
      struct stat st {};
      is_dir = (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 &&
               S_ISDIR(st.st_mode);
    }
    (is_dir ? out.dirs : out.files).push_back(std::move(name));
  }
}

struct Walker {
  const FolderVisitor& visit;
  std::vector<std::pair<dev_t, ino_t>> chain;  // folders on the current descent

  void walk(const std::string& base, const std::string& rel) {
    // Opening fails for anything but a readable folder; its identity then
    // comes from the open folder rather than another lookup of the path.
    DIR* d = ::opendir(base.c_str());
    if (!d) return;
    struct stat st {};
    if (::fstat(::dirfd(d), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ::closedir(d);
      return;
    }
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
      ::closedir(d);
      return;
    }
    Listing listing;
    read_entries(d, listing);
    ::closedir(d);
    chain.push_back(id);
    if (visit(base, rel, listing))
      for (const auto& sub : listing.dirs) walk(paths::join(base, sub), rel.empty() ? sub : rel + "/" + sub);
    chain.pop_back();
  }
};

}  // namespace

bool list_dir(const std::string& dir, Listing& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  read_entries(d, out);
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

bool link_leaves_root(const Listing& listing, const std::string& name, const std::string& p,
                      const std::string& root_resolved) {
  return listing.unsure.contains(name) && link_leaves_root(p, root_resolved);
}

bool is_project_file(const Listing& listing, const std::string& name, const std::string& p,
                     const std::string& root_resolved) {
  return !listing.unsure.contains(name) || is_project_file(p, root_resolved);
}

void walk_tree(const std::string& root, const FolderVisitor& visit) {
  Walker w{visit, {}};
  w.walk(root.empty() ? std::string(".") : root, "");
}

}  // namespace corvane::fswalk
