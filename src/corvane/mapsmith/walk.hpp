// The project walk: which files of a project become file nodes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::mapsmith {

// Folder names never entered, at any depth.
inline constexpr std::array<std::string_view, 17> SKIP_DIRS = {
    ".git", ".beads", ".beads-hooks", "node_modules", "vendor", "dist", ".next", ".idea", ".vscode",
    "__pycache__", "venv", ".venv", ".meshlore", "Intermediate", "Binaries", "DerivedDataCache", "Saved"};
// Folder names skipped only when they hold build output.
inline constexpr std::array<std::string_view, 1> _CONDITIONAL_SKIP = {"build"};
// A folder with more scannable files than this is generated or vendored content.
inline constexpr std::size_t _DIR_DENSITY_CAP = 500;

// Whether a file of this path is scannable (by its extension).
bool should_scan(std::string_view path);

// Scannable regular files below `root`, in walk order: a folder's own files
// before its subfolders, entries in the file system's listing order. Paths are
// `root` joined with the folders and the file name.
std::vector<std::string> walk_files(const std::string& root);

}  // namespace corvane::mapsmith
