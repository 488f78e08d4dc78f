// The syntax-tree scanner's project walk: which files it reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith_ast {

// Whether a file of this path is one the scanner reads, by its text alone:
// not below a "/venv/" or "/.venv/" folder, and with one of the 11 scannable
// extensions (compared lower-cased).
bool should_scan(std::string_view path);

// Regular files below `root` that pass `should_scan`, in walk order: a
// folder's own files before its subfolders, entries in the file system's
// listing order, nothing sorted. Paths are `root` joined with folder and file
// names (link names kept). Not entered: folders named in SKIP_DIRS, folder
// links leading out of the root, and a folder already entered through another
// path (each real folder's files are listed once). Not listed:
// file links leading out of the root. The venv test looks only at the part of
// a path below the root, so a project kept under a venv folder still scans.
// Not listed either: the files of `own`, which the run writes. Each file
// comes with its folder beside it, as the graph scanner's walk gives it, so
// that a scan resolves each folder once rather than each file's whole path.
mapsmith::ProjectFiles walk_project(const std::string& root, const mapsmith::OwnFiles* own = nullptr);

}  // namespace corvane::mapsmith_ast
