#include "corvane/mapsmith/walk.hpp"

#include <algorithm>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/tree_walk.hpp"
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

}  // namespace

std::optional<std::string> root_problem(const std::string& typed, const std::string& resolved) {
  std::optional<std::string> problem = files::root_folder_problem(resolved);
  // The reason follows the path it was given.
  if (problem) problem->replace(0, resolved.size(), typed);
  return problem;
}

bool should_scan(std::string_view path) {
  if (text::contains(path, "/venv/") || text::contains(path, "/.venv/")) return false;
  const std::string ext = text::to_lower(paths::suffix(path));
  return in(kScannableExts, ext);
}

ProjectFiles walk_project(const std::string& root) {
  const std::string root_resolved = paths::resolve(root);
  ProjectFiles result;
  fswalk::walk_tree(root, [&](const std::string& base, const std::string& rel, fswalk::Listing& listing) {
    std::erase_if(listing.dirs, [&](const std::string& d) {
      if (in(SKIP_DIRS, d)) return true;
      const std::string p = paths::join(base, d);
      if (in(_CONDITIONAL_SKIP, d)) {
        fswalk::Listing inner;
        if (fswalk::list_dir(p, inner))
          for (const auto& sub : inner.dirs)
            if (in(kArtifactMarkers, sub)) return true;
      }
      return fswalk::link_leaves_root(listing, d, p, root_resolved);
    });
    std::vector<const std::string*> collected;
    for (const auto& f : listing.files)
      if (should_scan(f)) collected.push_back(&f);
    if (collected.size() > _DIR_DENSITY_CAP) return false;
    bool folder_added = false;
    for (const std::string* f : collected) {
      std::string p = paths::join(base, *f);
      if (!fswalk::is_project_file(listing, *f, p, root_resolved)) continue;
      if (!folder_added) {
        result.folders.push_back({base, rel, listing.plain_path});
        folder_added = true;
      }
      // A listed name is one plain component, so the joined path ends with it.
      const auto name_at = static_cast<std::uint32_t>(p.size() - f->size());
      const bool plain = !listing.unsure.contains(*f);
      result.files.push_back({std::move(p), static_cast<std::uint32_t>(result.folders.size() - 1), name_at, plain});
    }
    return true;
  });
  return result;
}

std::vector<std::string> walk_files(const std::string& root) {
  ProjectFiles walked = walk_project(root);
  std::vector<std::string> paths;
  paths.reserve(walked.files.size());
  for (WalkedFile& f : walked.files) paths.push_back(std::move(f.path));
  return paths;
}

}  // namespace corvane::mapsmith
