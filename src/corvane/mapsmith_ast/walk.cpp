/*
 * Picks the files the syntax-tree scanner reads, in a single walk of the project. For each folder
 * the callback prunes subfolders, drops the run's own files, tests the remaining paths by their
 * text, then appends the matches to the result. The root is resolved once, up front, for the link
 * checks.
 */
#include "corvane/mapsmith_ast/walk.hpp"

#include <algorithm>
#include <array>

#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/common/tree_walk.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith_ast/setup.hpp"

namespace corvane::mapsmith_ast {

namespace {

bool skipped(std::string_view name) { return std::find(SKIP_DIRS.begin(), SKIP_DIRS.end(), name) != SKIP_DIRS.end(); }

}  // namespace

bool should_scan(std::string_view path) {
  if (text::contains(path, "/venv/") || text::contains(path, "/.venv/")) return false;
  const mapsmith::Language* language = mapsmith::find_language(text::to_lower(paths::suffix(path)));
  return language && language->ast_walked;
}

mapsmith::ProjectFiles walk_project(const std::string& root, const mapsmith::OwnFiles* own) {
  const std::string root_resolved = paths::resolve(root);
  mapsmith::ProjectFiles result;
  std::vector<const std::string*> scannable;
  fswalk::walk_tree(root, [&](const std::string& base, const std::string& rel, fswalk::Listing& listing) {
    std::erase_if(listing.dirs, [&](const std::string& d) {
      return skipped(d) || fswalk::link_leaves_root(listing, d, paths::join(base, d), root_resolved);
    });
    if (own) own->remove_from(listing);
    // The leading slash lets a top-level folder match the venv test: rel "venv" gives "/venv/",
    // and the root itself gives "/".
    const std::string below = rel.empty() ? "/" : "/" + rel + "/";
    // These pointers refer into this folder's listing, so they are gathered after the removal
    // above and cleared for each folder.
    scannable.clear();
    for (const auto& f : listing.files)
      if (should_scan(below + f)) scannable.push_back(&f);
    mapsmith::append_project_files(result, base, rel, listing, scannable, root_resolved);
    return true;
  }, skipped);
  return result;
}

}  // namespace corvane::mapsmith_ast
