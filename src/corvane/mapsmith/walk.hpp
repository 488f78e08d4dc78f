// The project walk: which files of a project become file nodes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/tree_walk.hpp"

namespace corvane::mapsmith {

// Folder names never entered, at any depth.
inline constexpr std::array<std::string_view, 17> SKIP_DIRS = {
    ".git", ".beads", ".beads-hooks", "node_modules", "vendor", "dist", ".next", ".idea", ".vscode",
    "__pycache__", "venv", ".venv", ".meshlore", "Intermediate", "Binaries", "DerivedDataCache", "Saved"};
// Folder names skipped only when they hold build output.
inline constexpr std::array<std::string_view, 1> CONDITIONAL_SKIP = {"build"};
// A folder with more scannable files than this is generated or vendored content.
inline constexpr std::size_t DIR_DENSITY_CAP = 500;

// Why a project root cannot be scanned: "<typed>: no such folder" or
// "<typed>: not a folder", judged on `resolved` (the root the scan would
// walk) and told with the root as the user typed it. A scan of such a root
// would find nothing and replace a good graph with an empty one.
std::optional<std::string> root_problem(const std::string& typed, const std::string& resolved);

// The files a run writes (its graph, symbol index, database): never project
// files of that run, though its output folder may lie inside the project.
// Each is known by its folder's identity and its name, so a folder reached
// under any path, through links too, is recognised with one comparison per
// folder and none per file.
class OwnFiles {
 public:
  // The file the run writes at `path`, with the hidden temporary that is to
  // take its place and SQLite's side files beside it; when `path` is a link,
  // the file it leads to as well, since that is what gets replaced. A folder
  // that does not exist yet holds nothing a walk could meet.
  void add(const std::string& path);
  // Drops the run's own files from the file names of a walked folder.
  void remove_from(fswalk::Listing& listing) const;

 private:
  void add_in_folder(const std::string& folder, std::string name);
  struct File {
    dev_t dev;
    ino_t ino;
    std::string name;
  };
  std::vector<File> files_;
};

// Whether a file of this path is scannable (by its extension).
bool should_scan(std::string_view path);

// Scannable regular files below `root`, in walk order: a folder's own files
// before its subfolders, entries in the file system's listing order. Paths are
// `root` joined with the folders and the file name. With each file comes what
// the listing already told about it, so that a scan can open a file by name
// inside its folder and, for a plain file in a folder reached without links,
// know its id without resolving anything.
struct WalkedFolder {
  std::string path;  // as built from the root
  std::string rel;   // below the root: "" for the root, else "a/b"
  bool plain = false;  // resolves to the resolved root joined with `rel`
};
struct WalkedFile {
  std::string path;            // as walk_files gives it
  std::uint32_t folder = 0;    // index into ProjectFiles::folders
  std::uint32_t name_at = 0;   // where the file name begins in `path`
  bool plain = false;          // listed as a regular file, not a link or an unknown type
  std::string_view name() const { return std::string_view(path).substr(name_at); }
};
struct ProjectFiles {
  std::vector<WalkedFolder> folders;  // only those holding walked files
  std::vector<WalkedFile> files;      // in walk order
};
ProjectFiles walk_project(const std::string& root, const OwnFiles* own = nullptr);

// Appends to `out` the `names` of a walked folder's listing that are project
// files (see fswalk::is_project_file), in their order, and the folder itself
// when it gives at least one. Shared by both scanners' walks, so that each
// folder's resolution is known once for all of its files.
void append_project_files(ProjectFiles& out, const std::string& base, const std::string& rel,
                          const fswalk::Listing& listing, const std::vector<const std::string*>& names,
                          const std::string& root_resolved);

}  // namespace corvane::mapsmith
