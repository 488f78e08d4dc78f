#include "corvane/common/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>
#include <utility>

#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

namespace corvane::fswalk {

namespace {

constexpr int kDirFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY;
// Folders on the descent kept open so that their subfolders are opened by
// name instead of by a full path the kernel would walk again; deeper than
// this, full paths are used and no more descriptors are held.
constexpr std::size_t kHeldFolders = 64;

// Reads the entries of an open folder in the file system's order. Only links
// and entries of unknown type need a status call, made relative to the
// folder to spare a walk of the whole path.
void read_entries(int fd, Listing& out) {
  alignas(dirent64) char buf[32768];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buf, sizeof buf);
    if (got <= 0) break;
    for (ssize_t off = 0; off < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + off);
      off += e->d_reclen;
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      if (!text::is_valid_utf8(n)) continue;
      std::string name(n);
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type != DT_DIR && e->d_type != DT_REG) {
        out.unsure.insert(name);
        struct stat st {};
        is_dir = (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && ::fstatat(fd, e->d_name, &st, 0) == 0 &&
                 S_ISDIR(st.st_mode);
      }
      (is_dir ? out.dirs : out.files).push_back(std::move(name));
    }
  }
}

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const noexcept {
    return std::hash<ino_t>{}(id.ino) ^ (std::hash<dev_t>{}(id.dev) * 0x9e3779b97f4a7c15ULL);
  }
};

struct Walker {
  const FolderVisitor& visit;
  std::unordered_set<FolderId, FolderIdHash> entered = {};  // every folder listed so far
  std::size_t depth = 0;                                    // folders on the current descent

  // `parent_fd`, when not -1, is the open parent folder and `name` this
  // folder's name in it.
  void walk(const std::string& base, const std::string& rel, int parent_fd, const std::string& name, bool plain) {
    // Opening fails for anything but a readable folder; its identity then
    // comes from the open folder rather than another lookup of the path.
    const int fd = parent_fd >= 0 ? ::openat(parent_fd, name.c_str(), kDirFlags) : ::open(base.c_str(), kDirFlags);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !entered.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      return;
    }
    Listing listing;
    read_entries(fd, listing);
    listing.plain_path = plain;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    const bool hold = depth < kHeldFolders;
    if (!hold) ::close(fd);
    ++depth;
    if (visit(base, rel, listing))
      for (const auto& sub : listing.dirs)
        walk(paths::join(base, sub), rel.empty() ? sub : rel + "/" + sub, hold ? fd : -1, sub,
             plain && !listing.unsure.contains(sub));
    --depth;
    if (hold) ::close(fd);
  }
};

}  // namespace

bool list_dir(const std::string& dir, Listing& out) {
  const int fd = ::open(dir.c_str(), kDirFlags);
  if (fd < 0) return false;
  read_entries(fd, out);
  ::close(fd);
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
  Walker w{visit};
  w.walk(root.empty() ? std::string(".") : root, "", -1, "", true);
}

}  // namespace corvane::fswalk
