// A top-down folder walk shared by both scanners: listing in the file
// system's order, link tests against the project root, and each real folder
// entered once whatever links lead to it. What to keep is the caller's business.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane::fswalk {

struct Listing {
  std::vector<std::string> dirs;   // folders and links to folders
  std::vector<std::string> files;  // everything else, dangling links included
  // Names the listing did not show as a plain folder or regular file (links,
  // unknown types, devices): only these need a status call to be judged.
  std::unordered_set<std::string> unsure;
  // Set by the walk: every folder from the root down to this one was listed
  // as a plain folder (none reached through a link), so this folder resolves
  // to the resolved root joined with its path below the root.
  bool plain_path = false;
  // Set by the walk: the folder's identity, the same whatever path reached it.
  dev_t dev = 0;
  ino_t ino = 0;
};

// Lists a folder in the file system's order; false when it cannot be listed.
// Names that are not valid UTF-8 cannot become file ids and are left out.
bool list_dir(const std::string& dir, Listing& out);

// Whether `p` is a link whose target lies outside `root_resolved`; a path whose
// status cannot be read counts as leaving.
bool link_leaves_root(const std::string& p, const std::string& root_resolved);

// Whether `p` is a regular file (links followed) that is not a link to
// something outside `root_resolved`: a project never copies outside text in.
bool is_project_file(const std::string& p, const std::string& root_resolved);

// The same two tests for the entry `name` of `listing`, whose path is `p`:
// a plain folder never leaves the root and a plain regular file is a project
// file, so those are answered without a status call on a deep path.
bool link_leaves_root(const Listing& listing, const std::string& name, const std::string& p,
                      const std::string& root_resolved);
bool is_project_file(const Listing& listing, const std::string& name, const std::string& p,
                     const std::string& root_resolved);

// Called once per folder with its path as built from the root and the folder
// names (`base`), the same below the root ("" for the root, else "a/b"), and
// its listing. The visitor filters `listing.dirs` in place; the walk descends
// into what remains, in order, unless the visitor returns false.
using FolderVisitor = std::function<bool(const std::string& base, const std::string& rel, Listing& listing)>;

// Depth first, a folder's visit before its subfolders. Each real folder (its
// device and inode) is entered at most once per walk: the first path to reach
// it in this order wins, and a later path to it (a link back up the descent,
// or a second link to the same folder) is passed over, so its files are never
// listed twice and chains of links cost one visit per folder. A folder the
// visitor pruned was not entered and stays open to other paths.
// A root that is missing or not a folder visits nothing.
// With more than one thread (parallel::thread_count()), folders are read
// ahead of the visits on the others; `never_entered` names folders the
// visitor always drops, which are then not read ahead.
// A run asked to stop (interrupts::stop_requested) enters no more folders.
void walk_tree(const std::string& root, const FolderVisitor& visit,
               const std::function<bool(std::string_view)>& never_entered = nullptr);

}  // namespace corvane::fswalk
