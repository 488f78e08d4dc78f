/*
 * Gathers the files a scan will read. walk_project goes folder by folder: it takes unwanted
 * subfolders out of the listing, drops the run's own output files, keeps the names should_scan
 * accepts and hands them to append_project_files, which records files with an index into the
 * folder list. OwnFiles must be filled before the walk; it recognises a folder by device and
 * inode, then compares names.
 */
#include "corvane/mapsmith/walk.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/common/interrupts.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/tree_walk.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"

namespace corvane::mapsmith {

namespace {

constexpr std::array<std::string_view, 5> kArtifactMarkers = {"classes", "libs", "generated", "tmp", "reports"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Whether the folder entry `name` is the file written as `target`: the target
// itself, SQLite's side files of a database, or a hidden temporary that is
// to take the target's place (named "." + target + ".tmp." + a unique tail).
bool written_as(std::string_view target, std::string_view name) {
  if (name.starts_with(target)) {
    // For the target graph.db, graph.db-wal leaves -wal and matches, while graph.db.bak leaves
    // .bak and stays in the listing.
    const std::string_view rest = name.substr(target.size());
    return rest.empty() || rest == "-wal" || rest == "-shm" || rest == "-journal";
  }
  // The order of these tests matters: substr throws when its start lies past the end, and each
  // test proves the name long enough for the next.
  return name.starts_with('.') && name.substr(1).starts_with(target) &&
         name.substr(1 + target.size()).starts_with(".tmp.");
}

}  // namespace

void OwnFiles::add(const std::string& path) {
  add_in_folder(paths::parent(path), paths::name(path));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and S_ISLNK could never hold.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string target = paths::resolve(path);
    add_in_folder(paths::parent(target), paths::name(target));
  }
}

void OwnFiles::add_in_folder(const std::string& folder, std::string name) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    files_.push_back({st.st_dev, st.st_ino, std::move(name)});
}

void OwnFiles::remove_from(fswalk::Listing& listing) const {
  for (const File& own : files_)
    if (own.dev == listing.dev && own.ino == listing.ino)
      std::erase_if(listing.files, [&](const std::string& name) { return written_as(own.name, name); });
}

std::optional<std::string> root_problem(const std::string& typed, const std::string& resolved) {
  // The message must begin with the resolved path, since that many characters are swapped:
  // "/home/u/p: no such folder" becomes "p: no such folder" when p was typed.
  std::optional<std::string> problem = files::root_folder_problem(resolved);
  // The reason follows the path it was given.
  if (problem) problem->replace(0, resolved.size(), typed);
  return problem;
}

bool should_scan(std::string_view path) {
  if (text::contains(path, "/venv/") || text::contains(path, "/.venv/")) return false;
  const Language* language = find_language(text::to_lower(paths::suffix(path)));
  return language && language->walked;
}

ProjectFiles walk_project(const std::string& root, const OwnFiles* own) {
  const std::string root_resolved = paths::resolve(root);
  ProjectFiles result;
  fswalk::walk_tree(root, [&](const std::string& base, const std::string& rel, fswalk::Listing& listing) {
    std::erase_if(listing.dirs, [&](const std::string& d) {
      if (in(SKIP_DIRS, d)) return true;
      const std::string p = paths::join(base, d);
      if (in(CONDITIONAL_SKIP, d)) {
        // A build folder is dropped here only if a direct subfolder has a marker name, such as
        // build/libs; one that cannot be listed goes on to the link test.
        fswalk::Listing inner;
        if (fswalk::list_dir(p, inner))
          for (const auto& sub : inner.dirs)
            if (in(kArtifactMarkers, sub)) return true;
      }
      return fswalk::link_leaves_root(listing, d, p, root_resolved);
    });
    if (own) own->remove_from(listing);
    std::vector<const std::string*> collected;
    for (const auto& f : listing.files)
      if (should_scan(f)) collected.push_back(&f);
    // With 500 scannable names the folder is still taken; with 501 none of its files are added.
    if (collected.size() > DIR_DENSITY_CAP) return false;
    append_project_files(result, base, rel, listing, collected, root_resolved);
    return true;
  }, [](std::string_view d) { return in(SKIP_DIRS, d); });
  // A walk cut short by a stop is not the project's.
  interrupts::throw_if_stop_requested();
  return result;
}

void append_project_files(ProjectFiles& out, const std::string& base, const std::string& rel,
                          const fswalk::Listing& listing, const std::vector<const std::string*>& names,
                          const std::string& root_resolved) {
  bool folder_added = false;
  for (const std::string* f : names) {
    std::string p = paths::join(base, *f);
    if (!fswalk::is_project_file(listing, *f, p, root_resolved)) continue;
    // The folder is added at its first accepted file, so the last slot of out.folders is the right
    // index for every file of this call.
    if (!folder_added) {
      out.folders.push_back({base, rel, listing.plain_path});
      folder_added = true;
    }
    // A listed name is one plain component, so the joined path ends with it.
    const auto name_at = static_cast<std::uint32_t>(p.size() - f->size());
    const bool plain = !listing.unsure.contains(*f);
    // name_at has to be computed before p is moved from: for /p/src/a.cpp it is 12 - 5 = 7.
    out.files.push_back({std::move(p), static_cast<std::uint32_t>(out.folders.size() - 1), name_at, plain});
  }
}

}  // namespace corvane::mapsmith
